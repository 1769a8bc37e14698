// Recogniser output is outside data: whatever TSV text arrives, turning it into rows and a
// document must end in a result or a value error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/errors.h"
#include "host/module.h"
#include "paperwit/paperwit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool loaded = [] {
        host::initialise_module("paperwit", paperwit_module_init);
        return true;
    }();
    (void)loaded;
    std::string_view tsv(reinterpret_cast<const char*>(data), size);
    try {
        std::vector<paperwit::TextRow> rows = paperwit::lines_from_tsv(tsv);
        paperwit::DocumentResult document = paperwit::organize(rows);
        paperwit::card_text(document);
        paperwit::detail_text(document);
    } catch (const host::ValueError&) {
        // Malformed numbers and text that is not UTF-8 are refused; that is the contract.
    }
    return 0;
}
