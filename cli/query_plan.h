// Turning a query expression into what kxlook can answer. The module reads
// postfix strictly from left to right, two page sets at a time: one call
// answers an expression that can be written as a chain "a b & c | d ~" (the
// operands of AND and OR are reordered so that the one group comes first).
// Anything else, (a OR b) AND (c OR d) for instance, is split into several
// calls whose page sets kx combines itself; so is a chain longer than the
// module's 39 tokens.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cli/query_parse.h"

// A step of the combination, run on a stack of page sets.
struct PlanStep {
  enum class Kind { kCall, kAnd, kOr, kNot };  // kNot: the one below minus the top
  Kind kind = Kind::kCall;
  size_t call = 0;  // kCall: index into QueryPlan::calls
};

struct QueryPlan {
  std::vector<std::string> calls;  // postfix queries, one module call each
  std::vector<PlanStep> steps;     // how their page sets combine (one kCall when one call)

  // The combination as postfix over the calls, "#1 #2 &"; "" for one call.
  std::string CombineText() const;
};

constexpr size_t kModuleMaxOperands = 20;  // 39 tokens: 20 operands, 19 operators

QueryPlan PlanQuery(const QueryNode &root, size_t max_operands = kModuleMaxOperands);

// Runs the steps over the page sets of the calls (pages in ascending order,
// as the module's page sets hold them).
std::set<uint32_t> CombinePages(const QueryPlan &plan,
                                const std::vector<std::set<uint32_t>> &call_pages);
