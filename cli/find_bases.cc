#include "cli/find_bases.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "cli/interrupt.h"

extern char **environ;

namespace {

bool IsRegularFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string JoinPath(const std::string &dir, const std::string &name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// One base's kx find while it runs. Each kx find works in page sets of its
// own (cli/workspace.h), so that queries at once never meet.
struct Query {
  ~Query() {
    for (int fd : {out, err}) {
      if (fd >= 0) close(fd);
    }
  }
  BaseAnswer answer;
  pid_t pid = -1;
  int out = -1;  // its standard output, read here
  int err = -1;  // its standard error
  bool ended = false;
};

bool Start(const std::string &program, const std::string &text, Query &query,
           std::string &error) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + strerror(errno);
    close(out[0]);
    close(out[1]);
    return false;
  }
  query.out = out[0];
  query.err = err[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // After "--" a query that begins with '-' is no option.
  std::string args[] = {program, "find", "--", query.answer.base, text};
  char *argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                  nullptr};
  const int spawned = posix_spawn(&query.pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    error = program + ": " + strerror(spawned);
    query.pid = -1;
    return false;
  }
  return true;
}

// Reads what is there from one of a query's pipes; closes it at its end.
void Drain(int &fd, std::string &into) {
  char block[1 << 14];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n > 0) {
      into.append(block, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof block) return;
      continue;
    }
    if (n < 0 && errno == EINTR) return;  // back to poll, which looks at Ctrl-C
    close(fd);
    fd = -1;
    return;
  }
}

void Reap(Query &query) {
  int status = 0;
  while (waitpid(query.pid, &status, 0) < 0 && errno == EINTR) {
  }
  query.answer.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                        : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                              : 1;
  query.ended = true;
}

}  // namespace

bool BasesIn(const std::string &dir, std::vector<std::string> &bases, std::string &error) {
  bases.clear();
  const std::unique_ptr<DIR, int (*)(DIR *)> listing(opendir(dir.c_str()), closedir);
  if (!listing) {
    error = dir + ": " + strerror(errno);
    return false;
  }
  while (const dirent *entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name.size() <= 4 || !name.ends_with(".DAT")) continue;
    const std::string base = JoinPath(dir, name.substr(0, name.size() - 4));
    if (IsRegularFile(base + ".DAT") && IsRegularFile(base + ".IDX")) bases.push_back(base);
  }
  std::sort(bases.begin(), bases.end());
  return true;
}

bool AskBases(const std::string &program, const std::vector<std::string> &bases,
              const std::string &query, size_t parallel,
              const std::function<void(const BaseAnswer &)> &done, std::string &error) {
  std::map<size_t, std::unique_ptr<Query>> running;  // by place in `bases`
  size_t next = 0;       // the next base to start
  size_t delivered = 0;  // answers handed to `done`
  bool started_all = true;
  bool passed_on = false;  // Ctrl-C passed on to the running queries
  parallel = std::max<size_t>(parallel, 1);
  while (delivered < bases.size()) {
    while (next < bases.size() && running.size() < parallel && !InterruptRequested() &&
           started_all) {
      auto asked = std::make_unique<Query>();
      asked->answer.base = bases[next];
      if (!Start(program, query, *asked, error)) {
        started_all = false;
        break;
      }
      running[next++] = std::move(asked);
    }
    // Answers in order, each as soon as the ones before it are in.
    while (delivered < next && running.count(delivered) != 0 && running[delivered]->ended) {
      done(running[delivered]->answer);
      running.erase(delivered++);
    }
    if (running.empty()) break;  // nothing more will start: Ctrl-C or a failed start
    if (InterruptRequested() && !passed_on) {
      // A Ctrl-C at the terminal reaches every kx find of its process group;
      // one sent to this process alone is passed on.
      for (auto &[at, asked] : running) {
        if (!asked->ended) kill(asked->pid, SIGINT);
      }
      passed_on = true;
    }

    std::vector<pollfd> fds;
    std::vector<std::pair<Query *, bool>> owners;  // the query, and whether it is its output
    bool reaped = false;
    for (auto &[at, asked] : running) {
      if (asked->ended) continue;
      if (asked->out >= 0) {
        fds.push_back({asked->out, POLLIN, 0});
        owners.emplace_back(asked.get(), true);
      }
      if (asked->err >= 0) {
        fds.push_back({asked->err, POLLIN, 0});
        owners.emplace_back(asked.get(), false);
      }
      if (asked->out < 0 && asked->err < 0) {
        Reap(*asked);
        reaped = true;
      }
    }
    // An answer that is in goes out before waiting for the others.
    if (reaped || fds.empty()) continue;
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      error = std::string("poll: ") + strerror(errno);
      return false;
    }
    for (size_t i = 0; i < fds.size(); i++) {
      if (fds[i].revents == 0) continue;
      Query &asked = *owners[i].first;
      if (owners[i].second) {
        Drain(asked.out, asked.answer.result);
      } else {
        Drain(asked.err, asked.answer.messages);
      }
    }
  }
  return started_all;
}
