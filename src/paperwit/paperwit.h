#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/export.h"
#include "imaging/imaging.h"
#include "imaging/pixel_box.h"

// The document reader: recognises the text of a document image, decides what kind of document
// it is, pairs labels with values, withholds or masks what must not be shown, and renders the
// result as card and details texts. Every text is UTF-8. Nothing it reads is logged or stored.
//
// The module must be initialised (paperwit_module_init, through the host's module loader)
// before any operation that uses its patterns; operations called earlier throw a RuntimeError.
namespace paperwit {

// Digest of the English language data installed in models/ beside this library.
inline constexpr std::string_view ENGLISH_SHA256 =
    "7d4322bd2a7749724879683fc3912cb542f19906c83bcc1a52132556427170b2";
// Where that file is published; nothing reads it, the file is installed with the reader.
inline constexpr std::string_view ENGLISH_URL =
    "https://github.com/tesseract-ocr/tessdata_fast/raw/4.1.0/eng.traineddata";
// Shown in place of every value that is missing, unclear, withheld or contradicted.
inline constexpr std::string_view VERIFY = "Check the original";

// One recognised piece of a text line: its words joined by single blanks, the recogniser's
// confidence (0 to 100) and its box in pixels of the prepared image.
struct TextRow {
    std::string text;
    double confidence = 0;
    imaging::PixelBox box;
    bool operator==(const TextRow&) const = default;
};

struct Field {
    std::string label;
    std::string value;  // as shown: the checked value, its masked form, or VERIFY
    bool operator==(const Field&) const = default;
};

// What the reader found in one image. A reading that did not finish is the record with only
// `error` set; otherwise `kind` is "ID document", "Insurance document", "Invoice" or "Document".
struct Document {
    bool error = false;
    std::string kind;
    std::vector<Field> fields;          // at most 14, in page order
    std::vector<std::string> excerpts;  // at most 2 free-text lines, plain documents only

    static Document reading_error() {
        Document d;
        d.error = true;
        return d;
    }
    // The shown value of a label, or nothing when the document does not list it.
    std::optional<std::string> field(std::string_view label) const {
        for (const Field& f : fields)
            if (f.label == label) return f.value;
        return std::nullopt;
    }
    bool operator==(const Document&) const = default;
};

// Nothing when no document was found.
using DocumentResult = std::optional<Document>;

// Reads the document in `image` (never changed). Nothing for an image too small or too flat to
// hold text; the error record when recognition did not finish within its time limit. Throws
// FileNotFoundError/OSError when the language data cannot be read, RuntimeError when it is
// damaged or the recogniser cannot start, imaging::ImageError when an image step fails and
// ValueError when the recogniser's output does not parse.
NV_EXPORT DocumentResult read_document(const imaging::Image& image);

// The recogniser's engine, started before the reading that will use it (Tesseract initialised
// with the verified language data), so that its start-up can run beside other work. Each engine
// is fresh and serves exactly one reading. Empty on platforms whose recogniser needs no start.
class RecognitionEngine;
using StartedEngine = std::shared_ptr<RecognitionEngine>;
// Throws what read_document throws when the language data cannot be read or the engine cannot
// start.
NV_EXPORT StartedEngine start_engine();
// read_document with the engine handed in: `engine` is called once the image has passed the
// size and flatness tests, never for an image without text to read; when it gives no engine,
// the reading starts its own there and then, failing as read_document would.
NV_EXPORT DocumentResult read_document(const imaging::Image& image,
                                       const std::function<StartedEngine()>& engine);

// The absolute folder holding the verified language data. The first success is remembered for
// the life of the process; a failure is not, so the next call checks the file again.
NV_EXPORT std::string model_directory();

// Tesseract's word-level TSV text turned into rows, sorted by top then left. ValueError when a
// word line's box or confidence is not a number or its text is not UTF-8.
NV_EXPORT std::vector<TextRow> lines_from_tsv(std::string_view tsv);

// The document of the recognised rows (in reading order), or nothing.
NV_EXPORT DocumentResult organize(const std::vector<TextRow>& rows);

// A raw value checked against its form ("number", "text", "date", "period", "money"): the
// value trimmed, its masked form for numbers, or VERIFY.
NV_EXPORT std::string field_value(std::string_view value, std::string_view form);
// Whether one date text, as the date pattern matches it, names an existing calendar date.
NV_EXPORT bool valid_date(std::string_view value);
// "••••" or "•••• " and the last four letters or digits of an identifying number.
NV_EXPORT std::string masked(std::string_view value);
// At most 150 characters of a free-text line, or the empty text when it looks like personal data.
NV_EXPORT std::string safe_excerpt(std::string_view value);

// The one-line summary of the result card; empty when there is no document.
NV_EXPORT std::string card_text(const DocumentResult& document);
// The lines of the document panel joined with "\n"; empty when there is no document.
NV_EXPORT std::string detail_text(const DocumentResult& document);

// The self-test's insurance document: 860 × 370 RGB, drawn anew on every call.
NV_EXPORT imaging::Image sample_document();

}  // namespace paperwit

// Builds the reader's patterns; a pattern that does not compile fails the load with its error.
extern "C" NV_EXPORT void paperwit_module_init();
