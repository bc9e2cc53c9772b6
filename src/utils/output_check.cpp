#include "utils/output_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "utils/output_target.h"
#include "utils/rinex_files.h"

namespace kavro::utils {

namespace {

// A file as the run reaches it: its device and inode where it exists, else its path with the
// links of its folder resolved.
struct Identity {
  bool exists = false;
  bool regular = false;
  bool inPlace = false;  ///< an output written in place: several of those may share a file
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;

  bool Same(const Identity& o) const {
    if (exists || o.exists) return exists && o.exists && dev == o.dev && ino == o.ino;
    return path == o.path;
  }
};

Identity fromStat(const struct stat& st) {
  Identity id;
  id.exists = true;
  id.regular = S_ISREG(st.st_mode);
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return id;
}

std::string normalPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::filesystem::path dir = std::filesystem::weakly_canonical(p.parent_path(), ec);
  if (ec) dir = p.parent_path();
  return (dir / p.filename()).lexically_normal().string();
}

// An input: what reading it opens, links followed.
Identity inputIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return fromStat(st);
  Identity id;
  id.path = normalPath(path);
  return id;
}

// An output: the file written in place, or the name that the finished file replaces (a link
// there is replaced, not followed).
Identity outputIdentity(const RunFile& f) {
  struct stat st {};
  const bool inPlace = f.path.empty() || WrittenInPlace(f.path);
  Identity id;
  if (f.path.empty() ? ::fstat(STDOUT_FILENO, &st) == 0
                     : (inPlace ? ::stat(f.path.c_str(), &st) : ::lstat(f.path.c_str(), &st)) == 0) {
    id = fromStat(st);
  } else {
    id.path = normalPath(f.path);
  }
  id.inPlace = inPlace;
  return id;
}

std::string shown(const RunFile& f) { return f.path.empty() ? "/dev/stdout" : f.path; }

// The kind of a RINEX file found under an output name that is no input; none when it is not
// one this tool reads. Only a file that declares itself by its header label counts: a letter
// in column 21 alone says nothing, as any text has one there (a qc log of a day ago, "> G03:
// time, ...", would read as an IONEX map and could never be written again).
std::optional<Content> rinexContent(const std::string& path) {
  auto t = CheckLabelledRinexType(path);
  if (!t) return std::nullopt;
  if (IsObservationKind(t->Kind)) return Content::Observation;
  if (IsNavigationKind(t->Kind)) return Content::Navigation;
  if (t->Kind == FileKind::Ionex) return Content::Ionex;
  return std::nullopt;
}

std::string_view fileName(Content c) {
  switch (c) {
    case Content::Observation: return "the RINEX observation file";
    case Content::Navigation: return "the RINEX navigation file";
    case Content::Ionex: return "the IONEX file";
    default: return "the file";
  }
}

}  // namespace

std::string_view InputName(Content c) {
  switch (c) {
    case Content::Observation: return "the observation input";
    case Content::Navigation: return "the navigation input";
    case Content::Ionex: return "the IONEX input";
    case Content::Rtcm3: return "the RTCM 3 input";
    case Content::Binex: return "the BINEX input";
    default: return "the input";
  }
}

std::string_view OutputName(Content c) {
  switch (c) {
    case Content::Observation: return "the observation output";
    case Content::Navigation: return "the navigation output";
    case Content::Ionex: return "the IONEX output";
    case Content::Summary: return "the summary";
    case Content::SlipLog: return "the slip log";
    case Content::QcLog: return "the qc log";
    case Content::Csv: return "the CSV output";
    case Content::Page: return "the viewer page";
    case Content::ExtraData: return "the extra site data output";
    case Content::Script: return "the completion script";
    default: return "the output";
  }
}

Status CheckRunFiles(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs) {
  std::vector<Identity> in;
  in.reserve(inputs.size());
  for (const RunFile& f : inputs) in.push_back(inputIdentity(f.path));
  std::vector<Identity> out;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const RunFile& o = outputs[i];
    if (o.path.empty()) {
      const int fl = ::fcntl(STDOUT_FILENO, F_GETFL);
      if (fl < 0 || (fl & O_ACCMODE) == O_RDONLY) {
        return Failf("failed to write '/dev/stdout': %v", Error(std::strerror(EBADF), ErrCode::Io));
      }
    }
    const Identity id = outputIdentity(o);
    bool isInput = false;
    for (size_t k = 0; k < inputs.size(); ++k) {
      if (!id.Same(in[k]) || !id.exists || !id.regular) continue;
      isInput = true;
      if (id.inPlace) {
        return Failf("%s '%s' is %s '%s', which would be overwritten while it is read", OutputName(o.content),
                     shown(o), InputName(inputs[k].content), inputs[k].path);
      }
      if (o.content != inputs[k].content) {
        return Failf("%s '%s' would replace %s '%s'", OutputName(o.content), shown(o), InputName(inputs[k].content),
                     inputs[k].path);
      }
    }
    if (!id.inPlace && id.exists && id.regular && !isInput) {
      if (const auto c = rinexContent(o.path); c && *c != o.content) {
        return Failf("%s '%s' would replace %s '%s'", OutputName(o.content), shown(o), fileName(*c), o.path);
      }
    }
    for (size_t k = 0; k < out.size(); ++k) {
      // Written one after the other, outputs in place all arrive (several to /dev/null, to one
      // pipe); an output renamed into place would take the name from under another.
      if (id.inPlace && out[k].inPlace) continue;
      if (id.Same(out[k])) {
        return Failf("%s '%s' and %s '%s' are the same file", OutputName(outputs[k].content), shown(outputs[k]),
                     OutputName(o.content), shown(o));
      }
    }
    out.push_back(id);
  }
  return {};
}

}  // namespace kavro::utils
