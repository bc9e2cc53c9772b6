/*
 * Turns 0x7e-00 ancillary records into the extra site-data text: a fixed block of header lines
 * naming the columns, then one comma-separated line per record. FormatExtraData builds the whole
 * text in memory. OutputExtraData pulls records one at a time from a callback and writes the text
 * to an output target in chunks before committing it. OutputExtraDataFrom0x7e00 wraps a vector as
 * that callback. Both paths build their text with appendHeader and appendLine, so the same records
 * give the same bytes.
 */
#include "binex/extra_data.h"

#include <array>
#include <memory>

#include "common/time_text.h"
#include "utils/output_target.h"

namespace kavro::binex {

namespace {

// Column n of the header names item n-1 of Data, because column 0 is the time tag: 15 columns
// follow the title line.
constexpr std::array<const char*, 16> kHeader = {
    "# Extra site data, including site meteorological data, tilt data etc.",
    "#  0: time stamp",
    "#  1: atmospheric pressure (millibar)",
    "#  2: atmospheric temperature (\u00b0C)",
    "#  3: atmospheric relative humidity (%)",
    "#  4: wind speed (m/s)",
    "#  5: wind direction (degrees)",
    "#  6: rain increment (mm)",
    "#  7: hail increment (mm)",
    "#  8: atmospheric integrated zenith dry delay (mm)",
    "#  9: atmospheric integrated zenith wet delay (mm)",
    "# 10: atmospheric integrated zenith total delay (mm)",
    "# 11: site tilt in north direction (degrees)",
    "# 12: site tilt in east direction (degrees)",
    "# 13: site tilt sensor temperature (\u00b0C)",
    "# 14: wind gust speed (m/s)",
};

// Decimals of items 0-13.
constexpr std::array<const char*, kNum0x7eItems> kFormat = {"%.3f", "%.2f", "%.1f", "%.2f", "%.1f", "%.2f", "%.0f",
                                                            "%.1f", "%.1f", "%.1f", "%.3f", "%.3f", "%.1f", "%.2f"};

void appendHeader(std::string& out) {
  for (const char* line : kHeader) {
    out += line;
    out += '\n';
  }
}

// Each item adds a comma even when its flag is clear, so every line has 14 commas. With only item
// 0 set to 1013.2, the line is the time, then ",1013.200", then 13 bare commas.
void appendLine(std::string& out, const Binex0x7e00Data& r) {
  // Milliseconds are dropped, not rounded.
  out += common::DateTimeText(r.TimeTag, '-');
  for (int i = 0; i < kNum0x7eItems; ++i) {
    out += ',';
    const size_t k = static_cast<size_t>(i);
    if (r.ObsFlags[k]) out += Sprintf(kFormat[k], r.Data[k]);
  }
  out += '\n';
}

}  // namespace

std::string FormatExtraData(const std::vector<Binex0x7e00Data>& records) {
  std::string out;
  // A capacity hint only, for the header plus about 96 bytes a line; the string grows past it when
  // needed.
  out.reserve(1200 + records.size() * 96);
  appendHeader(out);
  for (const Binex0x7e00Data& r : records) appendLine(out, r);
  return out;
}

Status OutputExtraData(const AncillaryRecords& next, const std::string& path) {
  auto target = utils::OutputTarget::Open(path);
  if (!target) return Fail(target.error());
  std::string text;
  appendHeader(text);
  for (;;) {
    auto r = next();
    // An error from next returns at once, without calling Commit.
    if (!r) return Fail(r.error());
    // An empty optional marks the end of the records.
    if (!*r) break;
    appendLine(text, **r);
    // Written some thousands of lines at a time.
    if (text.size() >= (256 << 10)) {
      (*target)->Write(text);
      text.clear();
    }
  }
  (*target)->Write(text);
  // The last write above holds the rest of the buffer, which is the header alone when next yields
  // nothing. Commit's status is the result.
  return (*target)->Commit();
}

Status OutputExtraDataFrom0x7e00(const std::vector<Binex0x7e00Data>& records, const std::string& path) {
  size_t i = 0;
  return OutputExtraData(
      [&]() -> Result<std::optional<Binex0x7e00Data>> {
        // i is captured by reference and advances once per call. The lambda is used only inside
        // OutputExtraData, while records and i are alive.
        if (i == records.size()) return std::optional<Binex0x7e00Data>();
        return std::optional<Binex0x7e00Data>(records[i++]);
      },
      path);
}

}  // namespace kavro::binex
