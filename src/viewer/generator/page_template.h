#pragma once
// The page templates and their filler: a template is text with named placeholders
// "{{.Name}}", parsed once into pieces and filled in one pass from a record's fields. Field
// texts go in as they are, with no escaping: each field is made safe for its place by whoever
// fills it (file names are HTML-escaped; scripts and data literals are the page's own).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace kavro::viewer {

class PageTemplate {
 public:
  /// Parses text. Errors name the template and the line: "page template kavroViewer, line 3:
  /// unclosed action", "page template kavroViewer, line 3: unexpected \"{{if}}\": only {{.Name}}
  /// is supported".
  static Result<PageTemplate> Parse(std::string_view name, std::string_view text);

  /// A field's text by its name; null when the record has no such field.
  using Lookup = std::function<const std::string*(std::string_view name)>;
  /// Receives the page piece by piece; false when a write failed.
  using Sink = std::function<bool(std::string_view piece)>;
  /// Receives a field's text with the field's name, to write it in a form of its own.
  using FieldSink = std::function<bool(std::string_view name, std::string_view text)>;

  /// Writes the text with every placeholder replaced by its field. Fails on the first field
  /// the record lacks ("page template kavroViewer, line 5: no field Name in the page data"),
  /// having written what came before it, and when a write fails ("page template kavroViewer:
  /// write failed").
  Status Execute(const Lookup& fields, const Sink& write) const;
  /// As Execute, with the fields' texts written through writeField.
  Status Execute(const Lookup& fields, const Sink& write, const FieldSink& writeField) const;

  /// The placeholder names in the order they stand.
  std::vector<std::string> FieldNames() const;

 private:
  struct Piece {
    std::string text;  ///< literal text, or the field name of a placeholder
    bool field = false;
    int line = 0;  ///< line of the placeholder (1 = first)
  };
  std::string name_;
  std::vector<Piece> pieces_;
};

enum class View { Rinex, QC };

/// The page template of a view, as text.
const std::string& TemplateText(View view);

}  // namespace kavro::viewer
