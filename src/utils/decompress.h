#pragma once
// Decompressing byte sources: gzip (ISA-L), bzip2 (libbz2) and Unix compress (our own decoder in
// fenrik/). Each reads from a source it does not own and is itself a ByteSource, so the line
// scanner and the tar reader sit on any of them.

#include <memory>
#include <string_view>

#include "common/error.h"
#include "utils/byte_source.h"

namespace kavro::utils {

/// gzip over src; concatenated members read as one stream. The header of the first member is
/// read at once: an empty source gives "EOF", a short one "unexpected EOF", a wrong one
/// "gzip: invalid header".
Result<std::unique_ptr<ByteSource>> NewGzipSource(ByteSource& src);

/// bzip2 over src; concatenated streams read as one. Errors surface while reading.
Result<std::unique_ptr<ByteSource>> NewBzip2Source(ByteSource& src);

/// Unix compress (.Z) over src. The header is checked at once ("fenrik: Bad magic number ",
/// "fenrik: maxbits exceeded ", or the source's own error when it delivers nothing); damage
/// further on surfaces while reading.
Result<std::unique_ptr<ByteSource>> NewZSource(ByteSource& src);

/// The decompressor for a kind named by its extension (".gz", ".bz2", ".Z", compared
/// case-sensitively) over src; any other kind reads src as it is.
Result<std::unique_ptr<ByteSource>> NewSourceForKind(ByteSource& src, std::string_view kind);

}  // namespace kavro::utils
