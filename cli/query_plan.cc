#include "cli/query_plan.h"

#include <algorithm>
#include <iterator>

#include "cli/module_words.h"

namespace {

using Kind = QueryNode::Kind;

// A postfix chain the module reads left to right.
struct Chain {
  std::vector<std::string> tokens;
  size_t operands = 0;

  void Add(const std::string &operand, const char *op) {
    tokens.push_back(operand);
    if (operands > 0) tokens.emplace_back(op);
    operands++;
  }
  std::string Text() const {
    std::string text;
    for (const std::string &token : tokens) text += (text.empty() ? "" : " ") + token;
    return text;
  }
};

// The operand as the module takes it: the word's key, dots after a prefix.
std::string LeafToken(const QueryNode &leaf) {
  const std::string key = WordKey(leaf.text);
  return leaf.kind == Kind::kPrefix ? key + "..." : key;
}

const char *OperatorToken(Kind kind) {
  switch (kind) {
    case Kind::kAnd:
      return "&";
    case Kind::kOr:
      return "|";
    default:
      return "~";
  }
}

// AND within AND and OR within OR are one group.
QueryNode Flatten(const QueryNode &node) {
  if (node.IsLeaf()) return node;
  QueryNode out;
  out.kind = node.kind;
  for (const QueryNode &child : node.children) {
    QueryNode flat = Flatten(child);
    if (node.kind != Kind::kNot && flat.kind == node.kind) {
      std::move(flat.children.begin(), flat.children.end(), std::back_inserter(out.children));
    } else {
      out.children.push_back(std::move(flat));
    }
  }
  return out;
}

bool MakeChain(const QueryNode &node, Chain &chain);

// chain minus `right`: a word is one more "w ~"; a minus of an OR takes each
// alternative away in turn.
bool AppendMinus(const QueryNode &right, Chain &chain) {
  if (right.IsLeaf()) {
    chain.Add(LeafToken(right), "~");
    return true;
  }
  if (right.kind != Kind::kOr) return false;
  for (const QueryNode &alternative : right.children) {
    if (!AppendMinus(alternative, chain)) return false;
  }
  return true;
}

bool MakeChain(const QueryNode &node, Chain &chain) {
  if (node.IsLeaf()) {
    chain.Add(LeafToken(node), "");
    return true;
  }
  if (node.kind == Kind::kNot) {
    return MakeChain(node.children[0], chain) && AppendMinus(node.children[1], chain);
  }
  const QueryNode *group = nullptr;
  for (const QueryNode &child : node.children) {
    if (child.IsLeaf()) continue;
    if (group != nullptr) return false;  // two groups: not one chain
    group = &child;
  }
  if (group != nullptr && !MakeChain(*group, chain)) return false;
  for (const QueryNode &child : node.children) {
    if (child.IsLeaf()) chain.Add(LeafToken(child), OperatorToken(node.kind));
  }
  return true;
}

class Planner {
 public:
  Planner(QueryPlan &plan, size_t max_operands) : plan_(plan), max_(max_operands) {}

  void Emit(const QueryNode &node) {
    Chain chain;
    if (MakeChain(node, chain) && chain.operands <= max_) {
      Call(chain);
      return;
    }
    if (node.kind == Kind::kNot) {
      Emit(node.children[0]);
      Emit(node.children[1]);
      plan_.steps.push_back({PlanStep::Kind::kNot, 0});
      return;
    }
    // AND or OR of parts that do not fit one chain: the groups that chain
    // each take as many of the words as they have room for; the rest are
    // planned on their own; kx combines the parts.
    std::vector<Chain> chains;
    std::vector<const QueryNode *> others;
    for (const QueryNode &child : node.children) {
      if (child.IsLeaf()) continue;
      Chain part;
      if (MakeChain(child, part) && part.operands <= max_) {
        chains.push_back(std::move(part));
      } else {
        others.push_back(&child);
      }
    }
    const char *op = OperatorToken(node.kind);
    for (const QueryNode &child : node.children) {
      if (!child.IsLeaf()) continue;
      auto room = std::find_if(chains.begin(), chains.end(),
                               [&](const Chain &c) { return c.operands < max_; });
      if (room == chains.end()) room = chains.insert(chains.end(), Chain());
      room->Add(LeafToken(child), op);
    }
    const PlanStep combine{node.kind == Kind::kAnd ? PlanStep::Kind::kAnd : PlanStep::Kind::kOr, 0};
    size_t parts = 0;
    for (const Chain &part : chains) {
      Call(part);
      if (parts++ > 0) plan_.steps.push_back(combine);
    }
    for (const QueryNode *other : others) {
      Emit(*other);
      if (parts++ > 0) plan_.steps.push_back(combine);
    }
  }

 private:
  void Call(const Chain &chain) {
    plan_.steps.push_back({PlanStep::Kind::kCall, plan_.calls.size()});
    plan_.calls.push_back(chain.Text());
  }

  QueryPlan &plan_;
  size_t max_;
};

}  // namespace

QueryPlan PlanQuery(const QueryNode &root, size_t max_operands) {
  QueryPlan plan;
  Planner(plan, std::max<size_t>(max_operands, 2)).Emit(Flatten(root));
  return plan;
}

std::string QueryPlan::CombineText() const {
  if (calls.size() <= 1) return "";
  std::string text;
  for (const PlanStep &step : steps) {
    if (!text.empty()) text += ' ';
    switch (step.kind) {
      case PlanStep::Kind::kCall:
        text += "#" + std::to_string(step.call + 1);
        break;
      case PlanStep::Kind::kAnd:
        text += "&";
        break;
      case PlanStep::Kind::kOr:
        text += "|";
        break;
      case PlanStep::Kind::kNot:
        text += "~";
        break;
    }
  }
  return text;
}

std::set<uint32_t> CombinePages(const QueryPlan &plan,
                                const std::vector<std::set<uint32_t>> &call_pages) {
  std::vector<std::set<uint32_t>> stack;
  for (const PlanStep &step : plan.steps) {
    if (step.kind == PlanStep::Kind::kCall) {
      stack.push_back(call_pages.at(step.call));
      continue;
    }
    std::set<uint32_t> right = std::move(stack.back());
    stack.pop_back();
    std::set<uint32_t> &left = stack.back();
    std::set<uint32_t> out;
    switch (step.kind) {
      case PlanStep::Kind::kAnd:
        std::set_intersection(left.begin(), left.end(), right.begin(), right.end(),
                              std::inserter(out, out.end()));
        break;
      case PlanStep::Kind::kOr:
        std::set_union(left.begin(), left.end(), right.begin(), right.end(),
                       std::inserter(out, out.end()));
        break;
      default:
        std::set_difference(left.begin(), left.end(), right.begin(), right.end(),
                            std::inserter(out, out.end()));
        break;
    }
    left = std::move(out);
  }
  return stack.empty() ? std::set<uint32_t>() : std::move(stack.back());
}
