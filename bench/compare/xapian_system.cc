// Xapian: one document per page, docid = page number, terms from our
// tokeniser without positions; no termlist either, since our index keeps no
// list of a page's words. Queries use boolean weighting in docid order.
#include <xapian.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "bench/compare/systems.h"

namespace {

// Prepare stores one Xapian query per input query in the same order, so Run's index must be below
// the number prepared. The constructor throws Xapian::Error if the database cannot be opened;
// OpenXapian catches it.
class XapianSearcher : public Searcher {
 public:
  explicit XapianSearcher(const std::string &index) : db_(index), enquire_(db_) {
    // Boolean weighting gives each match the same weight, which leaves the docid order to decide
    // the sequence.
    enquire_.set_weighting_scheme(Xapian::BoolWeight());
    enquire_.set_docid_order(Xapian::Enquire::ASCENDING);
  }

  void Prepare(const std::vector<Query> &queries) override {
    queries_.clear();
    for (const Query &q : queries) {
      const Xapian::Query a(q.a), b(q.b);
      switch (q.kind) {
        case QueryKind::kExact:
          queries_.push_back(a);
          break;
        case QueryKind::kAnd:
          queries_.emplace_back(Xapian::Query::OP_AND, a, b);
          break;
        case QueryKind::kOr:
          queries_.emplace_back(Xapian::Query::OP_OR, a, b);
          break;
        case QueryKind::kNot:
          queries_.emplace_back(Xapian::Query::OP_AND_NOT, a, b);
          break;
        case QueryKind::kPrefix:
          // Xapian takes the pattern as a prefix with an implied trailing wildcard, so q.a goes in
          // without dots or an asterisk.
          queries_.emplace_back(Xapian::Query::OP_WILDCARD, q.a);
          break;
      }
    }
  }

  bool Run(size_t i, std::vector<int32_t> &pages, std::string &error) override {
    pages.clear();
    try {
      enquire_.set_query(queries_[i]);
      // Asking for as many matches as there are documents keeps the result from being cut short.
      const Xapian::MSet matches = enquire_.get_mset(0, db_.get_doccount());
      for (auto it = matches.begin(); it != matches.end(); ++it)
        pages.push_back(static_cast<int32_t>(*it));
    } catch (const Xapian::Error &e) {
      error = e.get_description();
      return false;
    }
    return true;
  }

 private:
  // Must stay declared before enquire_, which is constructed from it.
  Xapian::Database db_;
  Xapian::Enquire enquire_;
  std::vector<Xapian::Query> queries_;
};

}  // namespace

bool BuildXapian(const BuildInput &in, double &seconds) {
  // Removing the old index comes before the clock starts, so it does not count as build time.
  std::filesystem::remove_all(in.index);
  try {
    const auto start = std::chrono::steady_clock::now();
    Xapian::WritableDatabase db(in.index, Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_NO_SYNC |
                                              Xapian::DB_NO_TERMLIST | Xapian::DB_BACKEND_GLASS);
    const std::vector<std::string> &pages = in.corpus->pages;
    std::string term;
    for (size_t i = 0; i < pages.size(); i++) {
      Xapian::Document doc;
      ForEachTerm(pages[i].c_str(), in.skip, [&](const char *key) {
        term.assign(TermOfKey(key));
        // Adding a term again only raises its count within the document, so repeated words need no
        // filtering here.
        doc.add_term(term);
      });
      // A page without terms is still added as an empty document; skipping it would shift the
      // docids of the pages after it.
      const Xapian::docid id = db.add_document(doc);
      // Docids start at 1 in a fresh database, so index 0 must get docid 1. Run returns docids as
      // page numbers and relies on this.
      if (id != i + 1) {
        std::cerr << "compare: xapian: page " << i + 1 << " got docid " << id << "\n";
        return false;
      }
    }
    // Commit and close stay inside the timed span because Xapian holds added documents in memory
    // until they are flushed.
    db.commit();
    db.close();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } catch (const Xapian::Error &e) {
    std::cerr << "compare: xapian: " << e.get_description() << "\n";
    return false;
  }
  return true;
}

std::unique_ptr<Searcher> OpenXapian(const std::string &index) {
  try {
    return std::make_unique<XapianSearcher>(index);
  } catch (const Xapian::Error &e) {
    std::cerr << "compare: xapian: " << e.get_description() << "\n";
    return nullptr;
  }
}
