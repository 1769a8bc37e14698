// Runs the fuzz target without libFuzzer (GCC builds): seed files, then a fixed number of
// deterministic random mutations of them.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// The optional argument sets the number of mutated inputs. Text that is not a number gives 0,
// which runs the seeds alone. A failed check aborts inside the target, so reaching the end means
// that every input passed.
int main(int argc, char** argv) {
    long rounds = argc > 1 ? std::atol(argv[1]) : 20000;
    const std::vector<std::string> seeds = {
        "{\"checkUpdates\": true, \"lastCheck\": 1700000000.5}",
        "{\"checkUpdates\": false, \"lastCheck\": \" 1_000.25e-3 \"}",
        "{\"lastCheck\": \"-Infinity\", \"checkUpdates\": true}",
        "{\"checkUpdates\": true, \"lastCheck\": [1, {\"a\": null}]}",
        "[\"\\u00e9\", 1e308, -0.0, 5e-324]",
        "",
    };
    const std::string alphabet = "{}[]\":,. _-+0123456789eEinfatyulsrcNI\\u\xC3\xA9\xFF\x00\t\n";
    // The constant seed and the fixed order of draws make each run repeat the same inputs; adding
    // or moving a draw changes all the later ones.
    std::mt19937 random(20260101);
    for (const std::string& seed : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
    for (long round = 0; round < rounds; ++round) {
        std::string input = seeds[random() % seeds.size()];
        int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the length, so an insertion can also append: three bytes
            // allow 0 to 3. Erasing and replacing skip that end position, which also covers empty
            // input.
            std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
            char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0:
                    input.insert(input.begin() + static_cast<long>(at), c);
                    break;
                case 1:
                    if (at < input.size()) input.erase(at, 1);
                    break;
                default:
                    if (at < input.size()) input[at] = c;
                    break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
    return 0;
}
