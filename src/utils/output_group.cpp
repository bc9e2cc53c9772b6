#include "utils/output_group.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "common/log.h"
#include "utils/output_target.h"

namespace kavro::utils {

namespace detail {
void (*g_afterRenameHook)(size_t placed) = nullptr;
}  // namespace detail

namespace {

std::atomic<OutputGroup*> g_open{nullptr};

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file system that cannot swap or refuse names answers one of these.
bool unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace

OutputGroup::OutputGroup() {
  // A group opened inside another one leaves the outputs to the outer group.
  OutputGroup* none = nullptr;
  g_open.compare_exchange_strong(none, this);
}

OutputGroup::~OutputGroup() {
  OutputGroup* self = this;
  g_open.compare_exchange_strong(self, nullptr);
  std::lock_guard lk(mu_);
  drop();
}

void OutputGroup::cutWatches() {
  for (int w : watches_) {
    if (const std::string left = detail::CutWatch(w); !left.empty()) logger::Errorf("%v\n", SafeText{left});
  }
}

void OutputGroup::drop() {
  cutWatches();
  for (int w : watches_) detail::ReleaseWatch(w);
  watches_.clear();
  for (const Held& h : held_) {
    if (h.tmp.empty()) continue;
    ::unlink(h.tmp.c_str());
    ForgetTemporary(h.tmp);
  }
  held_.clear();
  // Deepest first; a folder something else was put into stays.
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ::rmdir(it->c_str());
  folders_.clear();
}

Status OutputGroup::CheckPlaces(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    // What the writer would fail on, after the whole run.
    if (isFolder(path)) return Failf("failed to create '%s': %v", path, IoError(EISDIR));
    if (WrittenInPlace(path)) continue;
    // Made and removed again as the output itself will be, so the message is the one its
    // writer would give.
    auto t = OutputTarget::Open(path);
    if (!t) return Fail(t.error());
  }
  return {};
}

Status OutputGroup::Place() {
  std::lock_guard lk(mu_);
  // A stop in the middle would leave some outputs new and some old, and the old ones swapped
  // out still under the temporary names the handler removes.
  StopSignalsDeferred deferred;
  enum class How : uint8_t { New, Swapped, Replaced };
  struct Done {
    size_t i;
    How how;
  };
  std::vector<Done> done;
  std::optional<Error> err;
  auto failed = [&](size_t i, int e) { err = Errorf("failed to write '%s': %v", held_[i].target, IoError(e)); };
  auto placed = [&](size_t i, How how) {
    done.push_back({i, how});
    if (detail::g_afterRenameHook) detail::g_afterRenameHook(done.size());
  };

  // New names first: taking one back is removing it. A name that turns up meanwhile is
  // replaced with the others.
  std::vector<size_t> existing;
  for (size_t i = 0; i < held_.size() && !err; ++i) {
    const Held& h = held_[i];
    struct stat st {};
    if (::lstat(h.target.c_str(), &st) == 0) {
      existing.push_back(i);
      continue;
    }
    if (::renameat2(AT_FDCWD, h.tmp.c_str(), AT_FDCWD, h.target.c_str(), RENAME_NOREPLACE) == 0) {
      placed(i, How::New);
    } else if (errno == EEXIST) {
      existing.push_back(i);
    } else if (unsupported(errno) && ::rename(h.tmp.c_str(), h.target.c_str()) == 0) {
      placed(i, How::New);
    } else {
      failed(i, errno);
    }
  }
  // Then the files replaced: swapped with the temporary file, so that each stays, under the
  // temporary name, until every output is in place. Where the file system cannot swap, the
  // plain renames come last, as nothing can take them back.
  std::vector<size_t> plain;
  for (size_t i : existing) {
    if (err) break;
    const Held& h = held_[i];
    if (isFolder(h.target)) {
      failed(i, EISDIR);
    } else if (::renameat2(AT_FDCWD, h.tmp.c_str(), AT_FDCWD, h.target.c_str(), RENAME_EXCHANGE) == 0) {
      // The temporary name now holds the file replaced: no temporary of this run, and never
      // removed as one.
      ForgetTemporary(h.tmp);
      placed(i, How::Swapped);
    } else if (unsupported(errno) || errno == ENOENT) {
      plain.push_back(i);
    } else {
      failed(i, errno);
    }
  }
  for (size_t i : plain) {
    if (err) break;
    if (::rename(held_[i].tmp.c_str(), held_[i].target.c_str()) == 0) {
      placed(i, How::Replaced);
    } else {
      failed(i, errno);
    }
  }

  if (err) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      Held& h = held_[it->i];
      if (it->how == How::New) ::unlink(h.target.c_str());
      // Swapped back, the temporary name holds the output again, removed with the others; a
      // file replaced that cannot be swapped back is left under that name rather than lost.
      if (it->how == How::Swapped &&
          ::renameat2(AT_FDCWD, h.tmp.c_str(), AT_FDCWD, h.target.c_str(), RENAME_EXCHANGE) != 0) {
        h.tmp.clear();
      }
    }
    drop();
    return Fail(*err);
  }
  // What is left under the temporary names is what the outputs replaced.
  for (const Done& d : done) {
    if (d.how == How::Swapped) ::unlink(held_[d.i].tmp.c_str());
    ForgetTemporary(held_[d.i].tmp);
  }
  held_.clear();
  folders_.clear();
  // What was written in place is final.
  for (int w : watches_) detail::ReleaseWatch(w);
  watches_.clear();
  return {};
}

bool HoldForGroup(const std::string& tmpPath, const std::string& target) {
  OutputGroup* g = g_open.load();
  if (g == nullptr) return false;
  std::lock_guard lk(g->mu_);
  g->held_.push_back({tmpPath, target});
  return true;
}

void MadeFolder(const std::string& dir) {
  OutputGroup* g = g_open.load();
  if (g == nullptr) return;
  std::lock_guard lk(g->mu_);
  g->folders_.push_back(dir);
}

bool HoldWatchForGroup(int watch) {
  OutputGroup* g = g_open.load();
  if (g == nullptr) return false;
  std::lock_guard lk(g->mu_);
  if (std::find(g->watches_.begin(), g->watches_.end(), watch) == g->watches_.end()) {
    detail::HoldWatch(watch);
    g->watches_.push_back(watch);
  }
  return true;
}

void AbandonOpenGroup() {
  OutputGroup* g = g_open.load();
  if (g == nullptr) return;
  std::lock_guard lk(g->mu_);
  g->cutWatches();
}

}  // namespace kavro::utils
