#include "utils/output_group.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "utils/output_target.h"

namespace kavro::utils {

namespace detail {
void (*g_afterRenameHook)(size_t placed) = nullptr;
}  // namespace detail

namespace {

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file system that cannot swap or refuse names answers one of these.
bool unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace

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
  const auto lk = held_.Lock();
  std::vector<HeldOutput>& held = held_.Outputs();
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
  auto failed = [&](size_t i, int e) { err = Errorf("failed to write '%s': %v", held[i].target, IoError(e)); };
  auto placed = [&](size_t i, How how) {
    done.push_back({i, how});
    if (detail::g_afterRenameHook) detail::g_afterRenameHook(done.size());
  };

  // New names first: taking one back is removing it. A name that turns up meanwhile is
  // replaced with the others.
  std::vector<size_t> existing;
  for (size_t i = 0; i < held.size() && !err; ++i) {
    const HeldOutput& h = held[i];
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
    const HeldOutput& h = held[i];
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
    if (::rename(held[i].tmp.c_str(), held[i].target.c_str()) == 0) {
      placed(i, How::Replaced);
    } else {
      failed(i, errno);
    }
  }

  if (err) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      HeldOutput& h = held[it->i];
      if (it->how == How::New) ::unlink(h.target.c_str());
      // Swapped back, the temporary name holds the output again, removed with the others; a
      // file replaced that cannot be swapped back is left under that name rather than lost.
      if (it->how == How::Swapped &&
          ::renameat2(AT_FDCWD, h.tmp.c_str(), AT_FDCWD, h.target.c_str(), RENAME_EXCHANGE) != 0) {
        h.tmp.clear();
      }
    }
    held_.Drop();
    return Fail(*err);
  }
  // What is left under the temporary names is what the outputs replaced.
  for (const Done& d : done) {
    if (d.how == How::Swapped) ::unlink(held[d.i].tmp.c_str());
    ForgetTemporary(held[d.i].tmp);
  }
  held_.Placed();
  return {};
}

}  // namespace kavro::utils
