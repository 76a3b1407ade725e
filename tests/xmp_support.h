// libxmp as the tests use it to read back and play modules: a context that frees itself, loading
// from bytes, and playing a song until it comes round.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>
#include <xmp.h>

#include "content/s3m.h"

namespace testing_support {

// Freeing a context releases its module too.
struct XmpContextDeleter {
    void operator()(char* context) const { xmp_free_context(context); }
};
using Xmp = std::unique_ptr<char, XmpContextDeleter>;

// A loaded module, or an empty context and a failure naming libxmp's error code.
inline Xmp LoadModule(const std::vector<std::uint8_t>& bytes) {
    Xmp context(xmp_create_context());
    const int result = xmp_load_module_from_memory(
        context.get(), const_cast<std::uint8_t*>(bytes.data()), static_cast<long>(bytes.size()));
    if (result != 0) {
        context.reset();
        ADD_FAILURE() << "libxmp refused the module: " << result;
    }
    return context;
}

// The module lives in the context; the info block only points at it.
inline const xmp_module& ModuleOf(const Xmp& context) {
    xmp_module_info info{};
    xmp_get_module_info(context.get(), &info);
    return *info.mod;
}

// Checks that libxmp holds a sample as the S3M writer was given it: length, width, loop and every
// frame that is heard. libxmp holds signed PCM, which the unsigned file data must turn back into;
// it rewrites a few frames past a loop's end, never heard, for its interpolation.
inline void ExpectSampleAsWritten(const xmp_sample& got, const s3m::Sample& want) {
    ASSERT_EQ(got.len, static_cast<int>(want.data.size()));
    EXPECT_EQ((got.flg & XMP_SAMPLE_16BIT) != 0, want.bits == 16);
    ASSERT_EQ((got.flg & XMP_SAMPLE_LOOP) != 0, want.loop);
    if (want.loop) {
        EXPECT_EQ(got.lps, static_cast<int>(want.loopBegin));
        EXPECT_EQ(got.lpe, static_cast<int>(want.loopEnd));
    }
    const std::size_t heard = want.loop ? want.loopEnd : want.data.size();
    for (std::size_t f = 0; f < heard; ++f) {
        const int value = want.bits == 16 ? reinterpret_cast<const std::int16_t*>(got.data)[f]
                                          : reinterpret_cast<const std::int8_t*>(got.data)[f];
        ASSERT_EQ(value, want.data[f] >> (want.bits == 16 ? 0 : 8)) << "frame " << f;
    }
}

struct FirstPass {
    double seconds = 0;   // played before the song came round
    int loops = 0;        // libxmp's loop count when play stopped: 1 once it came round
    int wrappedTo = -1;   // the order it came round to
    std::set<int> orders; // the orders heard on the way
};

// Plays the song frame by frame at a low rate until libxmp sees it come round, or for at most
// `limitSeconds`. libxmp rewinds its clock at the loop, so the frames played before it are summed.
inline FirstPass PlayUntilItLoops(const Xmp& context, double limitSeconds = 600) {
    FirstPass pass;
    EXPECT_EQ(xmp_start_player(context.get(), 8000, XMP_FORMAT_MONO), 0);
    xmp_frame_info frame{};
    while (pass.seconds < limitSeconds) {
        if (xmp_play_frame(context.get()) != 0) break;
        xmp_get_frame_info(context.get(), &frame);
        if (frame.loop_count > 0) break;
        pass.orders.insert(frame.pos);
        pass.seconds += frame.frame_time / 1e6;
    }
    xmp_end_player(context.get());
    pass.loops = frame.loop_count;
    pass.wrappedTo = frame.pos;
    return pass;
}

} // namespace testing_support
