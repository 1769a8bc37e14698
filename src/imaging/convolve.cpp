/*
 * Computes two kinds of derived 8-bit image on demand: a separable resample driven by per-axis
 * taps, and a shrink that averages blocks of whole-number factors. Each entry point converts its
 * source with as_uchar, works out the output size and hands a heap-allocated state to generated,
 * which ties that state to the new image and registers three callbacks. libvips then calls start
 * for a sequence, generate for the regions it needs and stop at the end. The state is only read
 * while generating and the buffers belong to one sequence, so sequences can run in parallel
 * without locks.
 */
#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>

#include "imaging/resample.h"
#include "imaging/rows.h"
#include "imaging/vips_guard.h"

namespace imaging::detail {

using vips::VImage;

namespace {

// What a generated image computes from; it lives as long as the image does.
struct Convolution {
    // For output pixel i, the taps read count[i] source pixels from first[i], with weights
    // beginning at weights[start[i]].
    VImage in;
    AxisTaps columns, rows;
};

// One worker's state: its view of the source and the vertical pass of one output row.
struct Sequence {
    VipsRegion* region = nullptr;
    std::vector<float> line;
    std::vector<const std::uint8_t*> sources;
};

// The source pixels [low, high) that output pixels [begin, end) draw on.
std::pair<int, int> reach(const AxisTaps& taps, int begin, int end) {
    // Scans the whole range, so first need not be in rising order. Taps starting at 0 and 1 with
    // counts 3 and 4 give [0, 5). The range must not be empty, or low stays INT_MAX.
    int low = INT_MAX, high = 0;
    for (int i = begin; i < end; ++i) {
        low = std::min(low, taps.first[i]);
        high = std::max(high, taps.first[i] + taps.count[i]);
    }
    return {low, high};
}

void* start_sequence(VipsImage*, void* a, void*) {
    auto* sequence = new (std::nothrow) Sequence;
    // A null sequence tells libvips that the start failed; an exception must not unwind through
    // its C frames.
    if (!sequence) return nullptr;
    sequence->region = vips_region_new(static_cast<Convolution*>(a)->in.get_image());
    return sequence;
}

int stop_sequence(void* s, void*, void*) {
    auto* sequence = static_cast<Sequence*>(s);
    g_object_unref(sequence->region);
    delete sequence;
    return 0;
}

// The vertical pass first: it runs along whole source rows, where the work vectorises; the
// horizontal pass then works on one row of floats that fits in the cache.
int generate(VipsRegion* out, void* s, void* a, void*, gboolean*) {
    Sequence& sequence = *static_cast<Sequence*>(s);
    const Convolution& c = *static_cast<const Convolution*>(a);
    const VipsRect& r = out->valid;
    const auto [x0, x1] = reach(c.columns, r.left, r.left + r.width);
    const auto [y0, y1] = reach(c.rows, r.top, r.top + r.height);
    VipsRect need{x0, y0, x1 - x0, y1 - y0};
    // One prepare covers the source rows of the whole request, so the row pointers taken below
    // stay valid throughout the loop.
    if (vips_region_prepare(sequence.region, &need)) return -1;
    const int bands = out->im->Bands;
    const std::size_t n = std::size_t(x1 - x0) * bands;
    try {
        sequence.line.resize(n + 1);
        for (int y = r.top; y < r.top + r.height; ++y) {
            const int first = c.rows.first[y], count = c.rows.count[y];
            sequence.sources.resize(count);
            for (int k = 0; k < count; ++k)
                sequence.sources[k] = VIPS_REGION_ADDR(sequence.region, x0, first + k);
            rows::vertical(sequence.sources.data(), &c.rows.weights[c.rows.start[y]], count, n,
                           sequence.line.data());
            // The per-column arrays are shifted to begin at r.left, but weights is passed whole
            // because start holds offsets from its beginning. x0 goes along because first holds
            // absolute source columns, while line begins at column x0.
            rows::horizontal(sequence.line.data(), x0, c.columns.first.data() + r.left,
                             c.columns.count.data() + r.left, c.columns.start.data() + r.left,
                             c.columns.weights.data(), r.width, bands,
                             VIPS_REGION_ADDR(out, r.left, y));
        }
    } catch (const std::bad_alloc&) {
        vips_error("convolve", "out of memory");
        return -1;
    }
    return 0;
}

struct BoxShrink {
    VImage in;
    int factor_x, factor_y;
};

struct BoxSequence {
    VipsRegion* region = nullptr;
    std::vector<std::uint32_t> sums;
    std::vector<const std::uint8_t*> sources;
};

void* start_box(VipsImage*, void* a, void*) {
    auto* sequence = new (std::nothrow) BoxSequence;
    if (!sequence) return nullptr;
    sequence->region = vips_region_new(static_cast<BoxShrink*>(a)->in.get_image());
    return sequence;
}

int stop_box(void* s, void*, void*) {
    auto* sequence = static_cast<BoxSequence*>(s);
    g_object_unref(sequence->region);
    delete sequence;
    return 0;
}

int generate_box(VipsRegion* out, void* s, void* a, void*, gboolean*) {
    BoxSequence& sequence = *static_cast<BoxSequence*>(s);
    const BoxShrink& b = *static_cast<const BoxShrink*>(a);
    const VipsRect& r = out->valid;
    const int width = b.in.width(), height = b.in.height(), bands = out->im->Bands;
    // Blocks at the right and bottom edges may be partial. With width 10 and factor 4, output
    // column 2 would cover columns 8 to 11 and is cut to 8 and 9.
    const int x0 = r.left * b.factor_x, x1 = std::min(width, (r.left + r.width) * b.factor_x);
    const int y0 = r.top * b.factor_y, y1 = std::min(height, (r.top + r.height) * b.factor_y);
    VipsRect need{x0, y0, x1 - x0, y1 - y0};
    if (vips_region_prepare(sequence.region, &need)) return -1;
    const std::size_t n = std::size_t(x1 - x0) * bands;
    try {
        sequence.sums.resize(n);
        for (int y = r.top; y < r.top + r.height; ++y) {
            const int first = y * b.factor_y, last = std::min(height, first + b.factor_y);
            sequence.sources.resize(last - first);
            for (int row = first; row < last; ++row)
                sequence.sources[row - first] = VIPS_REGION_ADDR(sequence.region, x0, row);
            rows::column_sums(sequence.sources.data(), last - first, n, sequence.sums.data());
            // Receives the number of rows really summed, which is below factor_y when the last
            // block is cut short.
            rows::block_means(sequence.sums.data(), x1 - x0, b.factor_x, last - first, bands,
                              VIPS_REGION_ADDR(out, r.left, y));
        }
    } catch (const std::bad_alloc&) {
        vips_error("box_shrink", "out of memory");
        return -1;
    }
    return 0;
}

// An 8-bit image of the source's bands and metadata, width × height, whose pixels `generate`
// computes from `state`; the state is freed with the image.
template <class State>
VImage generated(const VImage& source, int width, int height, State* state, VipsStartFn start,
                 VipsGenerateFn generate, VipsStopFn stop) {
    // Once the close handler is connected, the image owns the state, so the error paths only drop
    // the image.
    VipsImage* out = vips_image_new();
    g_signal_connect(
        out, "close",
        G_CALLBACK(+[](VipsImage*, gpointer data) { delete static_cast<State*>(data); }), state);
    // Full-width strips: every output row reads its source rows once, end to end.
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_FATSTRIP, source.get_image(), nullptr)) {
        g_object_unref(out);
        throw_vips_error();
    }
    // The pipeline call copies the source's header, size included, so the new size must be set
    // after it and before generation is set up.
    out->Xsize = width;
    out->Ysize = height;
    if (vips_image_generate(out, start, generate, stop, state, nullptr)) {
        g_object_unref(out);
        throw_vips_error();
    }
    return VImage(out);
}

}  // namespace

VImage convolve(const VImage& in, AxisTaps columns, AxisTaps rows) {
    VImage source = as_uchar(in);
    // The sizes must be read before the taps are moved into the state.
    const int width = columns.size(), height = rows.size();
    auto* state = new Convolution{source, std::move(columns), std::move(rows)};
    return generated(source, width, height, state, start_sequence, generate, stop_sequence);
}

VImage box_shrink(const VImage& in, int factor_x, int factor_y) {
    VImage source = as_uchar(in);
    // Rounds up so that a partial last block still gets a pixel: 10 by 4 gives (10 + 3) / 4 = 3.
    // Both factors must be at least 1.
    const int width = (source.width() + factor_x - 1) / factor_x;
    const int height = (source.height() + factor_y - 1) / factor_y;
    auto* state = new BoxShrink{source, factor_x, factor_y};
    return generated(source, width, height, state, start_box, generate_box, stop_box);
}

}  // namespace imaging::detail
