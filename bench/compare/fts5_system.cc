// SQLite FTS5: a contentless table with detail=none holds, like our index,
// only which pages each term is on. Its tokeniser is ours, so it stores the
// same terms; the pages are inserted in one transaction.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "bench/compare/systems.h"

namespace {

// The tokeniser FTS5 calls for documents and for query strings. Documents
// leave out the skipped keys; queries hold only indexed terms.
struct KxTokenizer {
  // Not owned; the set must outlive the connection on which the tokeniser is registered.
  const KeySet *skip;
  std::string text;  // NUL-terminated copy, as GetNextWord needs one
};

// The context is the skip set that RegisterTokenizer handed over, so each tokeniser instance gets
// the set of its own connection.
int TokCreate(void *context, const char **, int, Fts5Tokenizer **out) {
  *out =
      reinterpret_cast<Fts5Tokenizer *>(new KxTokenizer{static_cast<const KeySet *>(context), {}});
  return SQLITE_OK;
}

void TokDelete(Fts5Tokenizer *t) { delete reinterpret_cast<KxTokenizer *>(t); }

int TokTokenize(Fts5Tokenizer *t, void *ctx, int flags, const char *text, int length,
                int (*token)(void *, int, const char *, int, int, int)) {
  KxTokenizer *tok = reinterpret_cast<KxTokenizer *>(t);
  tok->text.assign(text, length);
  // Applied to documents only, so a query term is never dropped silently.
  const KeySet *skip = (flags & FTS5_TOKENIZE_DOCUMENT) != 0 ? tok->skip : nullptr;
  int rc = SQLITE_OK;
  ForEachTerm(tok->text.c_str(), skip, [&](const char *key) {
    // The callback cannot stop ForEachTerm, so after an error the remaining words are passed over
    // and the first error code is kept for the return.
    if (rc != SQLITE_OK) return;
    const std::string_view term = TermOfKey(key);
    // The byte offsets are given as 0 because matching does not use them; they would serve
    // functions such as highlight, which are not called here.
    rc = token(ctx, 0, term.data(), static_cast<int>(term.size()), 0, 0);
  });
  return rc;
}

fts5_tokenizer kTokenizer = {TokCreate, TokDelete, TokTokenize};

// Always returns false, so a caller can report and give up in one return statement.
bool Fail(sqlite3 *db, const char *what) {
  std::cerr << "compare: fts5: " << what << ": " << (db ? sqlite3_errmsg(db) : "no handle") << "\n";
  return false;
}

// FTS5 hands out its API through a bound pointer: stepping the statement makes fts5() store the
// address in api, which stays null if that fails. The null destructor at the end leaves the skip
// set with the caller.
bool RegisterTokenizer(sqlite3 *db, const KeySet *skip) {
  fts5_api *api = nullptr;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (api == nullptr) return false;
  return api->xCreateTokenizer(api, "kx", const_cast<KeySet *>(skip), &kTokenizer, nullptr) ==
         SQLITE_OK;
}

// An open database that closes itself.
struct Db {
  sqlite3 *db = nullptr;
  ~Db() { sqlite3_close(db); }
};

bool Exec(sqlite3 *db, const char *sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || Fail(db, sql);
}

class Fts5Searcher : public Searcher {
 public:
  bool Open(const std::string &index) {
    if (sqlite3_open_v2(index.c_str(), &db_.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      return Fail(db_.db, "open");
    // Registration belongs to one connection and is not stored in the file, so it must be repeated
    // here before a statement touches the table, whose definition names "kx".
    if (!RegisterTokenizer(db_.db, &none_)) return Fail(db_.db, "tokenizer");
    if (sqlite3_prepare_v2(db_.db, "SELECT rowid FROM pages WHERE pages MATCH ?1", -1, &stmt_,
                           nullptr) != SQLITE_OK)
      return Fail(db_.db, "prepare");
    return true;
  }
  // Runs before the member db_ is destroyed; sqlite3_close refuses to close while a statement is
  // still open.
  ~Fts5Searcher() override { sqlite3_finalize(stmt_); }

  void Prepare(const std::vector<Query> &queries) override {
    texts_.clear();
    for (const Query &q : queries) {
      // The quotes make FTS5 take each word as a string, so a word such as AND is not read as an
      // operator. A prefix query puts its star after the closing quote, as in "lov"*.
      const std::string a = "\"" + q.a + "\"", b = "\"" + q.b + "\"";
      switch (q.kind) {
        case QueryKind::kExact:
          texts_.push_back(a);
          break;
        case QueryKind::kAnd:
          texts_.push_back(a + " AND " + b);
          break;
        case QueryKind::kOr:
          texts_.push_back(a + " OR " + b);
          break;
        case QueryKind::kNot:
          texts_.push_back(a + " NOT " + b);
          break;
        case QueryKind::kPrefix:
          texts_.push_back(a + "*");
          break;
      }
    }
  }

  bool Run(size_t i, std::vector<int32_t> &pages, std::string &error) override {
    pages.clear();
    // SQLITE_STATIC makes SQLite use the text without copying it, so texts_ must not change while
    // the statement runs.
    sqlite3_bind_text(stmt_, 1, texts_[i].data(), static_cast<int>(texts_[i].size()),
                      SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW)
      pages.push_back(static_cast<int32_t>(sqlite3_column_int64(stmt_, 0)));
    // Needed before the next Run, as a statement cannot be bound again while it is still active.
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE) {
      error = sqlite3_errmsg(db_.db);
      return false;
    }
    return true;
  }

 private:
  Db db_;
  sqlite3_stmt *stmt_ = nullptr;
  KeySet none_;
  std::vector<std::string> texts_;
};

}  // namespace

bool BuildFts5(const BuildInput &in, double &seconds) {
  // Starts without an old file, in which CREATE VIRTUAL TABLE would find the table already there.
  std::filesystem::remove(in.index);
  const auto start = std::chrono::steady_clock::now();
  Db db;
  if (sqlite3_open(in.index.c_str(), &db.db) != SQLITE_OK) return Fail(db.db, "open");
  if (!RegisterTokenizer(db.db, in.skip)) return Fail(db.db, "tokenizer");
  // No journal and no syncs: our build writes without either.
  if (!Exec(db.db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;") ||
      !Exec(
          db.db,
          "CREATE VIRTUAL TABLE pages USING fts5(body, content='', detail=none, tokenize='kx')") ||
      !Exec(db.db, "BEGIN"))
    return false;
  sqlite3_stmt *insert = nullptr;
  if (sqlite3_prepare_v2(db.db, "INSERT INTO pages(rowid, body) VALUES(?1, ?2)", -1, &insert,
                         nullptr) != SQLITE_OK)
    return Fail(db.db, "prepare");
  const std::vector<std::string> &pages = in.corpus->pages;
  for (size_t i = 0; i < pages.size(); i++) {
    // The rowid is the page number, counted from 1, so search results need no mapping: pages[0]
    // becomes row 1.
    sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i + 1));
    sqlite3_bind_text(insert, 2, pages[i].data(), static_cast<int>(pages[i].size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      // The statement must go before the return, or the destructor of db could not close the
      // connection.
      sqlite3_finalize(insert);
      return Fail(db.db, "insert");
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (!Exec(db.db, "COMMIT")) return false;
  // Closed by hand so that the time includes it and a failure is seen. Clearing the pointer
  // afterwards keeps the destructor from closing it a second time.
  if (sqlite3_close(db.db) != SQLITE_OK) return Fail(db.db, "close");
  db.db = nullptr;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

std::unique_ptr<Searcher> OpenFts5(const std::string &index) {
  auto s = std::make_unique<Fts5Searcher>();
  if (!s->Open(index)) return nullptr;
  return s;
}
