/*
 * Turns an image into a document result: prepare, recognise, then organize the rows, passing each
 * stage's output to the next. A declined preparation gives nothing; recognition cut off or failed
 * gives a reading error.
 */
#include <utility>

#include "paperwit/paperwit.h"
#include "paperwit/prepare.h"
#include "paperwit/recognise.h"

namespace paperwit {

DocumentResult read_document(const imaging::Image& image) {
    return read_document(image, [] { return StartedEngine(); });
}

DocumentResult read_document(const imaging::Image& image,
                             const std::function<StartedEngine()>& engine) {
    std::optional<Prepared> prepared = prepare(image);
    if (!prepared) return std::nullopt;
    Recognition recognition = recognise(std::move(prepared->gray), engine);
    if (!recognition.finished) return Document::reading_error();
    return organize(recognition.rows);
}

}  // namespace paperwit
