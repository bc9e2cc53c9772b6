#pragma once
// The data literals of a page stand in data blocks, script elements of type text/plain that the
// chart script reads (graph.js). A literal of a multi-GNSS day runs to about 100 MB: the browser
// takes it in far faster as many blocks of some tens of KB than as one, and the chart script can
// find a satellite's text by the heads of the blocks alone. The blocks joined give the literal
// unchanged.

#include <cstddef>
#include <string_view>
#include <vector>

namespace kavro::viewer {

/// Opens a data block; the template writes it before each data literal.
inline constexpr std::string_view kDataBlockOpen = "  <script type=\"text/plain\" class=\"kavro-data\">\n";
/// Closes one data block and opens the next, between two pieces of a literal. Unlike the
/// template's own lines it has no indent, so that it is found only between pieces.
inline constexpr std::string_view kDataBlockBreak = "</script>\n<script type=\"text/plain\" class=\"kavro-data\">";

/// A block grows past this many bytes only while a series has not ended.
inline constexpr size_t kDataBlockBytes = 48 << 10;

/// Where a literal "const … = {KEY:{KEY:[…],…},…};" (the statements before its object included)
/// is cut into blocks, as offsets in ascending order: after the object's opening brace, after
/// each satellite's entry ("…],}," or an empty "KEY:{},"), and after a series ("…],") once the
/// block holds minBytes. So each block after the first begins with a satellite entry, a series
/// entry of the satellite before, or the object's closing "};". A text without an object gives
/// no cut.
std::vector<size_t> DataBlockCuts(std::string_view literal, size_t minBytes = kDataBlockBytes);

}  // namespace kavro::viewer
