/*
 * Turns module files into stereo float renders, by libxmp in this process or by openmpt123 as a
 * child process, and takes measurements from them. A Render is the common currency: levels come
 * from libebur128 or the raw samples, while the spectral figures cut the mono mix into 2048-frame
 * Hann windows, run them through one FFT and group the bins into bands or ranges. Other functions
 * load the module itself and read its patterns, play order or instrument headers. The functions
 * keep no state between calls; the libxmp context, the meter and the pipes belong to RAII owners,
 * so a throw releases them. Failures are reported as exceptions: invalid_argument for unusable
 * arguments, runtime_error for a library, a child process or a damaged module.
 */
#include "content/measure.h"

#include <ebur128.h>
#include <xmp.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <sstream>
#include <stdexcept>

// Handed on to posix_spawnp, so that openmpt123 runs with this process's own environment.
extern char** environ;

namespace measure {
namespace {

constexpr double NegativeInfinity = -std::numeric_limits<double>::infinity();

// The test is written as a negation so that a NaN length is refused too, every comparison with NaN
// being false. The product is rounded, not cut: 2.5 s at 44100 Hz is 110250 frames.
std::size_t FramesFor(double seconds, int rate) {
    if (!(seconds >= 0) || rate <= 0) throw std::invalid_argument("measure: bad length or rate");
    return static_cast<std::size_t>(std::llround(seconds * rate));
}

// For amplitudes, not powers, hence the factor 20: 1.0 gives 0 dB and 0.5 about -6.02 dB. Zero is
// answered with minus infinity without calling the logarithm.
double Decibels(double magnitude) {
    return magnitude > 0 ? 20 * std::log10(magnitude) : NegativeInfinity;
}

// --- libebur128 -----------------------------------------------------------------------------

struct MeterDeleter {
    // ebur128_destroy wants the address of the pointer, because it sets it to null; here it nulls
    // only this parameter.
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

// The meter is set up for two channels whatever the render holds. A rate of zero or less never
// reaches libebur128, since the cast would turn a negative one into a huge unsigned number; it
// ends in the same exception as a rate the library refuses.
Meter MeterFor(const struct Render& render, int modes) {
    Meter meter(render.rate > 0 ? ebur128_init(2, static_cast<unsigned long>(render.rate), modes)
                                : nullptr);
    if (!meter)
        throw std::runtime_error("libebur128 does not measure at " + std::to_string(render.rate) +
                                 " Hz");
    return meter;
}

// --- libxmp ---------------------------------------------------------------------------------

struct ContextDeleter {
    void operator()(xmp_context context) const { xmp_free_context(context); }
};
using Context = std::unique_ptr<std::remove_pointer_t<xmp_context>, ContextDeleter>;

// A context holding the module; released with the context.
Context Load(const std::vector<std::uint8_t>& module) {
    // The context has its owner before the load is tried, so a module that libxmp refuses does not
    // leak it.
    Context context(xmp_create_context());
    if (!context) throw std::runtime_error("libxmp: no context");
    if (xmp_load_module_from_memory(context.get(), module.data(),
                                    static_cast<long>(module.size())) != 0)
        throw std::runtime_error("libxmp does not load the module");
    return context;
}

// --- openmpt123 -----------------------------------------------------------------------------

struct Pipe {
    // -1 stands for an end that is closed. Each Close sets it, so closing an end early and letting
    // the destructor run later closes the descriptor once only.
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps these four descriptors out of the running openmpt123; the copies
        // that dup2 puts on its descriptors 1 and 2 do not carry the flag and so survive the exec.
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("openmpt123: no pipe");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    // A copy would own the same descriptors, and the second destructor would close numbers that
    // may by then belong to something else.
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void CloseRead() {
        // Inside this struct `read` is the descriptor, not the POSIX function.
        if (read >= 0) close(read);
        read = -1;
    }
    void CloseWrite() {
        if (write >= 0) close(write);
        write = -1;
    }
};

// The list of descriptor changes the child makes before it runs the program. Held in a destructor
// so that it is freed when the spawn fails and throws as well.
struct Actions {
    posix_spawn_file_actions_t actions;
    Actions() { posix_spawn_file_actions_init(&actions); }
    ~Actions() { posix_spawn_file_actions_destroy(&actions); }
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;
};

// Seventeen significant digits bring any double back unchanged when the text is parsed;
// std::to_string would keep only six decimals.
std::string FormatNumber(double value) {
    std::ostringstream text;
    text.precision(17);
    text << value;
    return text.str();
}

// --- spectra --------------------------------------------------------------------------------

constexpr std::size_t Window = 2048;
// Half a window, so neighbouring windows overlap by half. At 44100 Hz a window lasts about 46 ms
// and a new one starts about every 23 ms.
constexpr std::size_t Hop = 1024;
// Spaced evenly in pitch from LowestHz to HighestHz: each band's upper edge is (8000/60)^(1/48),
// about 1.107 times its lower edge.
constexpr int Bands = 48;
constexpr int BarSixteenths = 16; // a bar of four beats
constexpr double LowestHz = 60;
constexpr double HighestHz = 8000;
constexpr double FloorRatio = 1e-7; // 70 dB below the loudest band
// How many windows PlayersAgree may slide one render against the other, either way: 2048 frames at
// most, about 46 ms at 44100 Hz.
constexpr int MaxOffset = 2;

// In-place iterative radix-2 FFT; the size is a power of two.
void Fft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    // Puts the input into bit-reversed order, which the in-place passes below rely on. j counts in
    // step with i but carries from the top bit downwards; for n = 8 it runs 4, 2, 6, 1, 5, 3, 7.
    // Swapping only where i < j exchanges each pair once (1 with 4, 3 with 6) instead of undoing
    // it later.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    // Each pass joins pairs of finished transforms of len / 2 into transforms of len, until one
    // spans the array. The result is not scaled by n, which does no harm here, as the callers use
    // ratios of power or differences of decibels.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += len) {
            std::complex<double> w(1, 0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                // Both inputs are read before either is overwritten, since the outputs go back
                // into the same two places.
                const std::complex<double> even = x[start + k];
                const std::complex<double> odd = x[start + k + len / 2] * w;
                x[start + k] = even + odd;
                x[start + k + len / 2] = even - odd;
                w *= step;
            }
        }
    }
}

// A bin's share in a band's energy: 1 for a bin lying inside the band, or two shares that add up
// to 1 where the band falls between bins.
struct Weight {
    std::size_t bin;
    double weight;
};

// Which bins make up each band: those whose centre lies in it, or, for a band narrower than the
// bin spacing, its centre frequency interpolated between the two nearest bins.
std::vector<std::vector<Weight>> BandBins(int rate) {
    // At 44100 Hz the bins are about 21.53 Hz apart, wider than the lowest bands.
    const double binHz = static_cast<double>(rate) / Window;
    std::vector<std::vector<Weight>> bands(Bands);
    for (int b = 0; b < Bands; ++b) {
        const double low = LowestHz * std::pow(HighestHz / LowestHz, b / double(Bands));
        const double high = LowestHz * std::pow(HighestHz / LowestHz, (b + 1) / double(Bands));
        // Band 0 (60 to 66.4 Hz) at 44100 Hz starts at bin 3, whose centre is 64.6 Hz, and takes
        // that bin alone.
        for (std::size_t k = static_cast<std::size_t>(std::ceil(low / binHz));
             k < Window / 2 && static_cast<double>(k) * binHz < high; ++k)
            bands[b].push_back({k, 1.0});
        if (bands[b].empty()) {
            // The geometric mean is the centre on a pitch scale. Band 1 at 44100 Hz runs from 66.4
            // to 73.6 Hz and holds no bin centre; its middle, 69.9 Hz, lies at 3.25 bins, so it
            // takes about 0.75 of bin 3 and 0.25 of bin 4. Without this the band would read as
            // silent.
            const double at = std::sqrt(low * high) / binHz;
            const auto below = static_cast<std::size_t>(at);
            const double frac = at - static_cast<double>(below);
            bands[b] = {{below, 1 - frac}, {below + 1, frac}};
        }
    }
    return bands;
}

// Frames × bands, centred on each frame's and then each band's mean.
std::vector<double> Spectrogram(const Render& r, std::size_t frames, std::size_t windows) {
    // The Hann window fades both ends of each piece to nothing, so that a tone falling between
    // bins spreads less into distant bands.
    std::vector<double> hann(Window);
    for (std::size_t i = 0; i < Window; ++i)
        hann[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / Window);
    const std::vector<std::vector<Weight>> bands = BandBins(r.rate);

    // One row of Bands values per window: window w, band b is at w * Bands + b. Correlation
    // depends on this layout to treat a run of windows as one stretch of numbers.
    std::vector<double> energy(windows * Bands);
    std::vector<std::complex<double>> buffer(Window);
    for (std::size_t w = 0; w < windows; ++w) {
        for (std::size_t i = 0; i < Window; ++i) {
            const std::size_t at = w * Hop + i;
            const double mono = at < frames ? 0.5 * (double(r.left[at]) + r.right[at]) : 0.0;
            buffer[i] = mono * hann[i];
        }
        Fft(buffer);
        for (int b = 0; b < Bands; ++b) {
            double sum = 0;
            for (const Weight& weight : bands[b])
                sum += weight.weight * std::norm(buffer[weight.bin]);
            energy[w * Bands + b] = sum;
        }
    }
    // Added to every energy, so that differences far below the loudest band hardly count: if that
    // band is 1, an empty one reads about -70 dB. The smallest normal double keeps the logarithm
    // finite when the whole render is silent.
    const double floor = *std::max_element(energy.begin(), energy.end()) * FloorRatio +
                         std::numeric_limits<double>::min();
    for (double& e : energy) e = 10 * std::log10(e + floor);

    // Taking out each window's mean removes its overall level, so neither a louder player nor a
    // fade counts as a difference.
    for (std::size_t w = 0; w < windows; ++w) {
        double mean = 0;
        for (int b = 0; b < Bands; ++b) mean += energy[w * Bands + b];
        mean /= Bands;
        for (int b = 0; b < Bands; ++b) energy[w * Bands + b] -= mean;
    }
    // Taking out each band's mean removes a fixed colouring of the sound, leaving how the spectrum
    // moves in time. The window means are already zero and stay so, because the band means
    // subtracted here add up to zero.
    for (int b = 0; b < Bands; ++b) {
        double mean = 0;
        for (std::size_t w = 0; w < windows; ++w) mean += energy[w * Bands + b];
        mean /= static_cast<double>(windows);
        for (std::size_t w = 0; w < windows; ++w) energy[w * Bands + b] -= mean;
    }
    return energy;
}

// Pearson correlation of n values of x with n of y; 0 where either does not vary.
double Pearson(const double* x, const double* y, std::size_t n) {
    if (n == 0) return 0.0;
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    // A constant series has no variance, and the division would be zero by zero.
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

// Pearson correlation of a's windows [first, first + count) with b's shifted by `offset`.
double Correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t first,
                   std::size_t count, std::ptrdiff_t offset) {
    // All bands of all the windows are compared as one long series. The caller must pick `first`
    // and `count` so that the shifted range also stays inside b; the start is worked out in signed
    // numbers because the offset may be negative.
    const std::size_t n = count * Bands;
    const double* x = a.data() + first * Bands;
    const double* y = b.data() + static_cast<std::ptrdiff_t>(first * Bands) + offset * Bands;
    return Pearson(x, y, n);
}

} // namespace

// Gives exactly the asked length, the song being looped to fill it. Start flags of 0 mean libxmp's
// default output, interleaved signed 16-bit stereo, which is what the buffer below is laid out
// for.
Render RenderWithXmp(const std::vector<std::uint8_t>& module, double seconds, int rate) {
    const std::size_t frames = FramesFor(seconds, rate);
    Context context = Load(module);
    if (xmp_start_player(context.get(), rate, 0) != 0)
        throw std::runtime_error("libxmp will not play at " + std::to_string(rate) + " Hz");

    Render render;
    render.rate = rate;
    render.left.reserve(frames);
    render.right.reserve(frames);
    constexpr std::size_t Chunk = 1024;
    std::vector<std::int16_t> buffer(2 * Chunk);
    while (render.Frames() < frames) {
        // The last piece is cut to fit: 2500 frames are fetched as 1024, 1024 and 452.
        const std::size_t now = std::min(Chunk, frames - render.Frames());
        // Loop count 0: the song comes round for ever, and an end reported on the way is not one.
        const int status = xmp_play_buffer(context.get(), buffer.data(),
                                           static_cast<int>(now * 2 * sizeof(std::int16_t)), 0);
        if (status != 0 && status != -XMP_END) {
            xmp_end_player(context.get());
            throw std::runtime_error("libxmp failed while playing");
        }
        for (std::size_t i = 0; i < now; ++i) {
            // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1;
            // ClippedSamples takes its limit from the same scale.
            render.left.push_back(static_cast<float>(buffer[2 * i] / 32768.0));
            render.right.push_back(static_cast<float>(buffer[2 * i + 1] / 32768.0));
        }
    }
    // The player has to end before its module is released.
    xmp_end_player(context.get());
    xmp_release_module(context.get());
    return render;
}

// The length of the module's first sequence as libxmp works it out on loading, turned from
// milliseconds to seconds; 0 if it lists no sequence. The value is copied out before the release,
// because seq_data belongs to the loaded module.
double SongSeconds(const std::vector<std::uint8_t>& module) {
    Context context = Load(module);
    xmp_module_info info{};
    xmp_get_module_info(context.get(), &info);
    const double seconds =
        info.num_sequences > 0 && info.seq_data ? info.seq_data[0].duration / 1000.0 : 0.0;
    xmp_release_module(context.get());
    return seconds;
}

// Walks PATH in the way posix_spawnp will look for the program, without starting it. An empty
// entry, as in "a::b", means the current directory; an unset PATH gives false.
bool OpenmptAvailable() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/openmpt123";
        if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Runs openmpt123 with endless repeats and an end time, so that a song shorter than `seconds`
// comes round as it does in RenderWithXmp. Raw floats arrive on its standard output, and what it
// writes to standard error goes into the exception if it fails. The "--" keeps a path that begins
// with a dash from being read as an option.
Render RenderWithOpenmpt(const std::string& path, double seconds, int rate) {
    const std::size_t frames = FramesFor(seconds, rate);
    const std::string rateText = std::to_string(rate);
    const std::string endText = FormatNumber(seconds);
    // --batch: with a terminal on standard input openmpt123 would otherwise take its key-driven
    // mode, which refuses --stdout.
    std::vector<std::string> args = {"openmpt123", "--quiet",      "--batch", "--stdout",
                                     "--float",    "--samplerate", rateText,  "--channels",
                                     "2",          "--repeat",     "-1",      "--end-time",
                                     endText,      "--",           path};
    // These pointers lead into the strings of `args`, which must therefore stay unchanged until
    // the spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    Pipe out, err;
    Actions actions;
    // The child makes these changes in order before the exec: nothing to read on standard input,
    // and its output and error streams each into a pipe of their own.
    posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions.actions, err.write, 2);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "openmpt123", &actions.actions, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        throw std::runtime_error(spawned == ENOENT ? "openmpt123 is not installed"
                                                   : "openmpt123 does not start: " +
                                                         std::string(std::strerror(spawned)));
    }
    // The child has its own copies by now. If this process kept its write ends open, the pipes
    // would never report an end and the loop below would wait for ever.
    out.CloseWrite();
    err.CloseWrite();

    // Both pipes at once, so that neither fills while the other is waited on.
    std::vector<char> bytes;
    std::string messages;
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    char chunk[65536];
    // poll passes over entries with a negative descriptor, so setting one to -1 retires that pipe;
    // the loop ends when both are retired.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Tests for any event rather than POLLIN alone: a closed write end may be reported
            // only as a hang-up, and it takes the read below, returning 0, to retire the pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            // 0 is the end of the stream. A read error retires the pipe too, leaving the verdict
            // to the exit status and the amount received.
            if (got <= 0) {
                fds[i].fd = -1;
                continue;
            }
            if (i == 0)
                bytes.insert(bytes.end(), chunk, chunk + got);
            else
                messages.append(chunk, static_cast<std::size_t>(got));
        }
    }
    int status = 0;
    // Waiting comes after both pipes are drained, since a child blocked on a full pipe would never
    // exit. A signal arriving meanwhile only restarts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has not exited in this sense and counts as failed as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("openmpt123 failed on " + path + ": " + messages);
    // A frame is two floats, 8 bytes, and the division drops a torn one at the end: 20 bytes hold
    // 2 frames.
    const std::size_t got = bytes.size() / (2 * sizeof(float));
    if (got == 0 && frames > 0)
        throw std::runtime_error("openmpt123 plays nothing of " + path +
                                 (messages.empty() ? "" : ": " + messages));

    Render render;
    render.rate = rate;
    // Surplus frames are cut off, but a short output is not padded, so this render may hold fewer
    // frames than were asked for.
    const std::size_t keep = std::min(got, frames);
    render.left.resize(keep);
    render.right.resize(keep);
    for (std::size_t i = 0; i < keep; ++i) {
        float pair[2];
        // Copied by memcpy because the byte buffer is not a float array and may not be read
        // through a float pointer.
        std::memcpy(pair, bytes.data() + i * sizeof pair, sizeof pair);
        render.left[i] = pair[0];
        render.right[i] = pair[1];
    }
    return render;
}

// Gives integrated loudness and loudest short-term loudness in LUFS, range in LU and true peak in
// dB relative to full scale.
Loudness LoudnessOf(const Render& render) {
    if (render.right.size() != render.left.size())
        throw std::invalid_argument("measure: channels of differing length");
    // Each figure queried below needs its mode named here; libebur128 refuses a query for a mode
    // it was not set up with.
    Meter meter = MeterFor(render, EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_LRA |
                                       EBUR128_MODE_TRUE_PEAK);

    // Fed a 100 ms step at a time, as libebur128 steps its blocks, so that the short-term
    // loudness is read at each of its windows.
    const std::size_t step = (static_cast<std::size_t>(render.rate) + 5) / 10;
    constexpr std::size_t StepsPerShortTerm = 30;
    Loudness loudness;
    loudness.maxShortTerm = NegativeInfinity;
    std::vector<float> interleaved(2 * step);
    for (std::size_t at = 0; at < render.Frames(); at += step) {
        const std::size_t now = std::min(step, render.Frames() - at);
        for (std::size_t i = 0; i < now; ++i) {
            interleaved[2 * i] = render.left[at + i];
            interleaved[2 * i + 1] = render.right[at + i];
        }
        if (ebur128_add_frames_float(meter.get(), interleaved.data(), now) != EBUR128_SUCCESS)
            throw std::runtime_error("libebur128 ran out of memory");
        // Short-term loudness covers 3 s, so the first reading comes after 30 full steps, and a
        // partial step at the end is left out. A render shorter than 3 s keeps minus infinity as
        // its maximum.
        if (now == step && at + now >= StepsPerShortTerm * step) {
            double shortTerm = NegativeInfinity;
            if (ebur128_loudness_shortterm(meter.get(), &shortTerm) == EBUR128_SUCCESS)
                loudness.maxShortTerm = std::max(loudness.maxShortTerm, shortTerm);
        }
    }

    double peak = 0;
    for (unsigned channel = 0; channel < 2; ++channel) {
        double channelPeak = 0;
        if (ebur128_true_peak(meter.get(), channel, &channelPeak) != EBUR128_SUCCESS)
            throw std::runtime_error("libebur128 has no true peak");
        // The louder channel decides.
        peak = std::max(peak, channelPeak);
    }
    loudness.truePeakDb = Decibels(peak);
    if (ebur128_loudness_global(meter.get(), &loudness.integrated) != EBUR128_SUCCESS ||
        ebur128_loudness_range(meter.get(), &loudness.range) != EBUR128_SUCCESS)
        throw std::runtime_error("libebur128 has no integrated loudness or range");
    return loudness;
}

// The largest sample as stored, on a linear scale; the true peak in LoudnessOf also estimates the
// wave between samples and can come out higher.
double Peak(const Render& render) {
    double peak = 0;
    for (const float v : render.left) peak = std::max(peak, std::fabs(double(v)));
    for (const float v : render.right) peak = std::max(peak, std::fabs(double(v)));
    return peak;
}

double PeakDb(const Render& render) {
    return Decibels(Peak(render));
}

// Counts samples, not frames: a frame at the limit on both sides adds 2. The limit is the largest
// positive 16-bit value on RenderWithXmp's scale, so full scale counts in both directions.
std::size_t ClippedSamples(const Render& render) {
    constexpr double Limit = 32767 / 32768.0;
    const auto clipped = [&](float v) { return std::fabs(double(v)) >= Limit; };
    return static_cast<std::size_t>(
        std::count_if(render.left.begin(), render.left.end(), clipped) +
        std::count_if(render.right.begin(), render.right.end(), clipped));
}

// The factor is linear, 0.5 being about -6 dB, and works in place. Nothing is clamped, so values
// beyond full scale survive and a later, smaller gain can bring them back.
void ApplyGain(Render& render, double factor) {
    for (float& v : render.left) v = static_cast<float>(v * factor);
    for (float& v : render.right) v = static_cast<float>(v * factor);
}

// The likeness of two renders as the best correlation of their spectrograms over a few small
// shifts, since players may start a little apart. 1 means the spectra move alike, and values near
// 0 mean they have nothing in common.
double PlayersAgree(const Render& a, const Render& b) {
    if (a.rate != b.rate) throw std::invalid_argument("measure: renders at different rates");
    const std::size_t frames = std::min(a.Frames(), b.Frames());
    if (frames < Window) throw std::invalid_argument("measure: renders too short to compare");
    // Only windows that fit whole: 4096 frames give (4096 - 2048) / 1024 + 1 = 3.
    const std::size_t windows = (frames - Window) / Hop + 1;
    const std::vector<double> x = Spectrogram(a, frames, windows);
    const std::vector<double> y = Spectrogram(b, frames, windows);

    double best = -1;
    for (std::ptrdiff_t offset = -MaxOffset; offset <= MaxOffset; ++offset) {
        const std::size_t skip = static_cast<std::size_t>(std::abs(offset));
        if (windows <= skip) continue;
        // Keeps both ranges inside their data. At offset -1 the comparison starts at a's window 1
        // and b's window 0, at +1 at a's 0 and b's 1; both span one window fewer than there are.
        const std::size_t first = offset < 0 ? skip : 0;
        best = std::max(best, Correlation(x, y, first, windows - skip, offset));
    }
    return best;
}

// Follows the order list and looks at each channel's track in each pattern. `played` rises
// whenever a track that holds something comes up, `distinct` only for new contents: a track heard
// in four orders adds 4 and 1.
TrackShare DistinctTracks(const std::vector<std::uint8_t>& module) {
    Context context = Load(module);
    xmp_module_info info{};
    xmp_get_module_info(context.get(), &info);
    const xmp_module& mod = *info.mod;
    std::vector<std::vector<std::uint8_t>> seen;
    TrackShare share;
    for (int k = 0; k < mod.len; ++k) {
        const int pattern = mod.xxo[k];
        // 0xFF marks the end of the order list, so entries after it are not counted.
        if (pattern == 0xFF) break;
        if (pattern >= mod.pat) continue; // the separator, and anything else no pattern
        const xmp_pattern& p = *mod.xxp[pattern];
        // Rows after a break are never played: the track ends at the row that breaks.
        int rows = p.rows;
        // The search stops after the first row with a break in any channel, because `rows` then
        // differs from p.rows. A break in row 31 of 64 leaves 32 rows.
        for (int r = 0; r < p.rows && rows == p.rows; ++r)
            for (int c = 0; c < mod.chn; ++c) {
                const xmp_event& e = mod.xxt[p.index[c]]->event[r];
                // In libxmp's numbering 0x0B is the position jump and 0x0D the pattern break; an
                // event has two effect columns, and either may hold one.
                if (e.fxt == 0x0B || e.fxt == 0x0D || e.f2t == 0x0B || e.f2t == 0x0D) rows = r + 1;
            }
        for (int c = 0; c < mod.chn; ++c) {
            const xmp_track& track = *mod.xxt[p.index[c]];
            std::vector<std::uint8_t> cells;
            bool any = false;
            for (int r = 0; r < rows && r < track.rows; ++r) {
                const xmp_event& e = track.event[r];
                // Note, instrument, volume and both effects all count, so two tracks differ if a
                // single byte does. Their lengths count too: equal notes cut off at different rows
                // are distinct.
                const std::uint8_t bytes[] = {e.note, e.ins, e.vol, e.fxt, e.fxp, e.f2t, e.f2p};
                for (std::uint8_t b : bytes) any = any || b != 0;
                cells.insert(cells.end(), std::begin(bytes), std::end(bytes));
            }
            // An empty track counts neither as played nor as distinct.
            if (!any) continue;
            ++share.played;
            if (std::find(seen.begin(), seen.end(), cells) == seen.end()) {
                seen.push_back(std::move(cells));
                ++share.distinct;
            }
        }
    }
    xmp_release_module(context.get());
    return share;
}

// Splits the song from its first order into consecutive stretches, `orders` giving how many orders
// each takes: {4, 8} means orders 0 to 3 and then 4 to 11. The module supplies the times and
// notes, the render the loudness, so the render must begin where the song does. The result is
// shorter than `orders` if a stretch cannot be measured.
std::vector<Stretch> MeasureStretches(const std::vector<std::uint8_t>& module, const Render& render,
                                      const std::vector<int>& orders) {
    Context context = Load(module);
    xmp_module_info info{};
    xmp_get_module_info(context.get(), &info);
    const xmp_module& mod = *info.mod;
    // When each order is first reached, playing until the song comes back to one it has played.
    std::vector<double> starts(static_cast<std::size_t>(std::max(mod.len, 0)) + 1, -1);
    double end = -1;
    // This playback serves only for timing and its audio is not used, so a low rate is enough.
    if (xmp_start_player(context.get(), 8000, 0) != 0)
        throw std::runtime_error("libxmp will not play");
    // Time is counted frame by frame (libxmp's own clock starts again where the song comes
    // round); the song ends there, or where libxmp stops.
    int last = -1;
    double clock = 0;
    for (;;) {
        if (xmp_play_frame(context.get()) != 0) break;
        xmp_frame_info frame{};
        xmp_get_frame_info(context.get(), &frame);
        // An order is stamped at its first frame, before that frame's own time is added. Meeting
        // an order that already has a stamp means the song has come round.
        if (frame.pos != last) {
            if (frame.pos < 0 || frame.pos >= mod.len || starts[frame.pos] >= 0 ||
                frame.loop_count > 0)
                break;
            starts[frame.pos] = clock;
            last = frame.pos;
        }
        // frame_time is in microseconds.
        clock += frame.frame_time / 1e6;
    }
    end = clock;
    // Only the player ends here; the module stays loaded because its patterns are read below.
    xmp_end_player(context.get());

    std::vector<Stretch> out;
    int at = 0;
    for (int count : orders) {
        const int next = at + count;
        // The first two tests keep `at` inside the order list before starts[at] is read. A
        // negative start belongs to an order the playback never reached, for instance one that a
        // jump passes over.
        if (count <= 0 || next > mod.len || starts[at] < 0) break;
        Stretch s;
        s.from = starts[at];
        // A stretch lasts until the next one begins, or until the song ends if there is no next
        // order or it was never reached.
        s.to = next < mod.len && starts[next] >= 0 ? starts[next] : end;
        const auto first = static_cast<std::size_t>(std::llround(s.from * render.rate));
        const auto past = static_cast<std::size_t>(std::llround(s.to * render.rate));
        // Stops rather than measuring a stretch the render covers only in part.
        if (s.to <= s.from || past > render.Frames()) break;
        long notes = 0, rows = 0;
        for (int k = at; k < next; ++k) {
            const int pattern = mod.xxo[k];
            if (pattern >= mod.pat) continue;
            const xmp_pattern& p = *mod.xxp[pattern];
            bool broke = false;
            // The row that breaks is still counted in full, in all channels; only the rows after
            // it are left out.
            for (int r = 0; r < p.rows && !broke; ++r) {
                ++rows;
                for (int c = 0; c < mod.chn; ++c) {
                    const xmp_event& e = mod.xxt[p.index[c]]->event[r];
                    // Values above XMP_MAX_KEYS are commands such as key off, not notes. The test
                    // adds 1 or 0.
                    notes += e.note > 0 && e.note <= XMP_MAX_KEYS;
                    broke =
                        broke || e.fxt == 0x0B || e.fxt == 0x0D || e.f2t == 0x0B || e.f2t == 0x0D;
                }
            }
        }
        // 96 notes over 64 rows give 1.5.
        s.notesPerRow = rows > 0 ? static_cast<double>(notes) / static_cast<double>(rows) : 0;
        // The stretch is copied out so that it gets a meter of its own and no sound from before it
        // enters its loudness.
        Render slice;
        slice.rate = render.rate;
        slice.left.assign(render.left.begin() + static_cast<std::ptrdiff_t>(first),
                          render.left.begin() + static_cast<std::ptrdiff_t>(past));
        slice.right.assign(render.right.begin() + static_cast<std::ptrdiff_t>(first),
                           render.right.begin() + static_cast<std::ptrdiff_t>(past));
        s.loudness = LoudnessOf(slice).integrated;
        out.push_back(s);
        at = next;
    }
    xmp_release_module(context.get());
    return out;
}

// Boils a render down to three short vectors for Similarity: the average spectrum, where in the
// bar the sound rises, and how its pitch classes relate. Bars are counted from the first frame, so
// the render should begin on one, and a bar is taken as four beats of `beatSeconds`.
Fingerprint FingerprintOf(const Render& render, double beatSeconds) {
    const std::size_t frames = render.Frames();
    if (frames < Window) throw std::invalid_argument("measure: render too short to summarise");
    if (!(beatSeconds > 0)) throw std::invalid_argument("measure: a beat must last some time");
    const std::size_t windows = (frames - Window) / Hop + 1;
    std::vector<double> hann(Window);
    for (std::size_t i = 0; i < Window; ++i)
        hann[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / Window);
    const std::vector<std::vector<Weight>> bands = BandBins(render.rate);
    const double binHz = static_cast<double>(render.rate) / Window;

    std::vector<double> level(windows * Bands), chroma(12, 0.0);
    std::vector<std::complex<double>> buffer(Window);
    for (std::size_t w = 0; w < windows; ++w) {
        for (std::size_t i = 0; i < Window; ++i) {
            const std::size_t at = w * Hop + i;
            buffer[i] = 0.5 * (double(render.left[at]) + render.right[at]) * hann[i];
        }
        Fft(buffer);
        for (int b = 0; b < Bands; ++b) {
            double sum = 0;
            for (const Weight& weight : bands[b])
                sum += weight.weight * std::norm(buffer[weight.bin]);
            level[w * Bands + b] = sum;
        }
        std::vector<double> classes(12, 0.0);
        double total = 0;
        for (std::size_t k = 1; k < Window / 2; ++k) {
            const double hz = static_cast<double>(k) * binHz;
            if (hz < 100 || hz > 2000) continue;
            // Rounds to the nearest semitone, numbered as in MIDI, where 69 is the A at 440 Hz;
            // the remainder by 12 is then the pitch class, with C as 0. 261.6 Hz gives -9 + 69 =
            // 60, class 0. From 100 Hz upwards the number is at least 43, so the remainder is
            // never negative.
            const long pitch = std::lround(12 * std::log2(hz / 440.0)) + 69;
            classes[static_cast<std::size_t>(pitch % 12)] += std::norm(buffer[k]);
            total += std::norm(buffer[k]);
        }
        // Each window adds shares that sum to 1, so loud passages weigh no more than quiet ones,
        // and a silent window adds nothing.
        if (total > 0)
            for (int c = 0; c < 12; ++c) chroma[c] += classes[c] / total;
    }
    const double floor = *std::max_element(level.begin(), level.end()) * FloorRatio +
                         std::numeric_limits<double>::min();
    for (double& e : level) e = 10 * std::log10(e + floor);

    Fingerprint print;
    print.timbre.assign(Bands, 0.0);
    for (std::size_t w = 0; w < windows; ++w)
        for (int b = 0; b < Bands; ++b)
            print.timbre[b] += level[w * Bands + b] / static_cast<double>(windows);
    // Subtracting the mean over the bands leaves the shape of the spectrum without its level.
    const double mean = std::accumulate(print.timbre.begin(), print.timbre.end(), 0.0) / Bands;
    for (double& t : print.timbre) t -= mean;

    // A window's onset strength is the sum over the bands of how many decibels each rose since the
    // window before; falls are ignored. Window 0 has nothing before it and stays 0.
    std::vector<double> onset(windows, 0.0);
    for (std::size_t w = 1; w < windows; ++w)
        for (int b = 0; b < Bands; ++b)
            onset[w] += std::max(0.0, level[w * Bands + b] - level[(w - 1) * Bands + b]);
    const double onsetMean =
        std::accumulate(onset.begin(), onset.end(), 0.0) / static_cast<double>(windows);
    // Centred, so that a steady stream of rises leaves no mark and only the places in the bar with
    // more or fewer than usual stand out.
    for (double& o : onset) o -= onsetMean;
    // Each rise goes to the sixteenth of the bar it falls in (halfway between the middles of the
    // two windows it compares), split between the two nearest where it falls between them.
    print.rhythm.assign(BarSixteenths, 0.0);
    const double sixteenth = beatSeconds / 4;
    for (std::size_t w = 1; w < windows; ++w) {
        const double t = (static_cast<double>(w * Hop) + (Window - Hop) / 2.0) / render.rate;
        // With a beat of 0.5 s a sixteenth lasts 0.125 s, so a rise at 2.2 s lies at 17.6, which
        // is 1.6 within the bar: 0.4 of it goes to slot 1 and 0.6 to slot 2.
        const double at = std::fmod(t / sixteenth, BarSixteenths);
        const auto below = static_cast<int>(at);
        const double part = at - below;
        print.rhythm[static_cast<std::size_t>(below % BarSixteenths)] += (1 - part) * onset[w];
        // The remainder wraps the upper share of slot 15 round to slot 0 of the next bar.
        print.rhythm[static_cast<std::size_t>((below + 1) % BarSixteenths)] += part * onset[w];
    }

    double chromaZero = 0;
    for (double c : chroma) chromaZero += c * c;
    // Compares the pitch classes with themselves moved up by 1 to 6 semitones. Transposing a tune
    // only rotates the classes and leaves these sums alone, so the key does not matter. Shifts 7
    // to 11 would repeat 5 to 1.
    for (int shift = 1; shift <= 6; ++shift) {
        double sum = 0;
        for (int c = 0; c < 12; ++c) sum += chroma[c] * chroma[(c + shift) % 12];
        print.pitch.push_back(chromaZero > 0 ? sum / chromaZero : 0.0);
    }
    return print;
}

// The plain mean of three correlations, so rhythm, pitch and timbre weigh the same whatever their
// units or vector lengths. It lies between -1 and 1.
double Similarity(const Fingerprint& a, const Fingerprint& b) {
    const auto pearson = [](const std::vector<double>& x, const std::vector<double>& y) {
        return Pearson(x.data(), y.data(), std::min(x.size(), y.size()));
    };
    return (pearson(a.rhythm, b.rhythm) + pearson(a.pitch, b.pitch) + pearson(a.timbre, b.timbre)) /
           3;
}

// 1 for two equal channels, -1 for one the inverse of the other, and 0 for an empty render or
// where a channel never changes.
double StereoCorrelation(const Render& render) {
    if (render.right.size() != render.left.size())
        throw std::invalid_argument("measure: channels of differing length");
    // Summed in double: a song's millions of frames would lose the small terms in float.
    double sxy = 0, sxx = 0, syy = 0, sx = 0, sy = 0;
    for (std::size_t i = 0; i < render.Frames(); ++i) {
        const double x = render.left[i], y = render.right[i];
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    const double n = static_cast<double>(render.Frames());
    if (n == 0) return 0.0;
    // Taking off the product of the sums over n removes each channel's mean, so a constant offset
    // does not pass for correlation.
    const double cxy = sxy - sx * sy / n, cxx = sxx - sx * sx / n, cyy = syy - sy * sy / n;
    return cxx > 0 && cyy > 0 ? cxy / std::sqrt(cxx * cyy) : 0.0;
}

namespace {

// Each window's power spectrum (bins up to half the window), of the mono mix under a Hann
// window, handed to `visit(window, power)` in turn; returns how many there were.
template <typename Visit>
std::size_t ForEachSpectrum(const Render& render, Visit visit) {
    // For a render shorter than one window `visit` is never called, and the callers find their
    // lists empty.
    if (render.Frames() < Window) return 0;
    const std::size_t windows = (render.Frames() - Window) / Hop + 1;
    std::vector<double> hann(Window);
    for (std::size_t i = 0; i < Window; ++i)
        hann[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / Window);
    std::vector<std::complex<double>> buffer(Window);
    std::vector<double> power(Window / 2);
    for (std::size_t w = 0; w < windows; ++w) {
        for (std::size_t i = 0; i < Window; ++i) {
            const std::size_t at = w * Hop + i;
            buffer[i] = 0.5 * (double(render.left[at]) + render.right[at]) * hann[i];
        }
        Fft(buffer);
        for (std::size_t k = 0; k < Window / 2; ++k) power[k] = std::norm(buffer[k]);
        // `power` is refilled for the next window, so a visitor must copy whatever it wants to
        // keep.
        visit(w, power);
    }
    return windows;
}

// Bins [first, past) of the frequencies from `low` to `high` Hz.
std::pair<std::size_t, std::size_t> BinsBetween(double low, double high, int rate) {
    // From 100 to 10000 Hz at 44100 Hz the limits are 4.64 and 464.4 bins, which gives [5, 465).
    const double binHz = static_cast<double>(rate) / Window;
    const auto first = static_cast<std::size_t>(std::ceil(low / binHz));
    const auto past = std::min(Window / 2, static_cast<std::size_t>(std::floor(high / binHz)) + 1);
    // Bin 0 is the constant part of the signal, not a tone, and is never included.
    return {std::max<std::size_t>(first, 1), past};
}

// Windows more than 60 dB under the loudest one are taken as silence.
constexpr double SilentRatio = 1e-6;

// Takes its list by value because nth_element reorders it. For an even count the lower middle
// value is the largest of those left of `middle`: {4, 1, 3, 2} has 3 as the upper, 2 as the lower
// and 2.5 as the median. An empty list gives 0.
double MedianOf(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) return upper;
    return (*std::max_element(values.begin(),
                              values.begin() + static_cast<std::ptrdiff_t>(middle)) +
            upper) /
           2;
}

} // namespace

// Flatness is the geometric mean of the bin powers over their arithmetic mean: close to 1 for
// noise, close to 0 for a few clear tones. Powers of 1 and 4 give 2 / 2.5 = 0.8.
double MedianFlatness(const Render& render) {
    const auto [first, past] = BinsBetween(100, 10000, render.rate);
    std::vector<double> flatness, energy;
    ForEachSpectrum(render, [&](std::size_t, const std::vector<double>& power) {
        double logSum = 0, sum = 0;
        for (std::size_t k = first; k < past; ++k) {
            // A bin of exact zero would send the geometric mean to zero for good.
            logSum += std::log(power[k] + 1e-30);
            sum += power[k];
        }
        const double n = static_cast<double>(past - first);
        flatness.push_back(sum > 0 ? std::exp(logSum / n) / (sum / n) : 0.0);
        energy.push_back(sum);
    });
    if (energy.empty()) return 0.0;
    // The loudest window is known only after all have been seen, so the silent ones are dropped in
    // a second pass.
    const double loudest = *std::max_element(energy.begin(), energy.end());
    std::vector<double> heard;
    for (std::size_t w = 0; w < energy.size(); ++w)
        if (loudest > 0 && energy[w] >= loudest * SilentRatio) heard.push_back(flatness[w]);
    return MedianOf(heard);
}

// One value per 100 ms step from 3 s onwards, value i covering the 3 s that end at WindowEnd(i). A
// render of 5 s gives 21 values, one under 3 s gives none, and a partial step at the end is not
// measured.
std::vector<double> ShortTermLoudness(const Render& render) {
    if (render.right.size() != render.left.size())
        throw std::invalid_argument("measure: channels of differing length");
    Meter meter = MeterFor(render, EBUR128_MODE_S);
    const std::size_t step = (static_cast<std::size_t>(render.rate) + 5) / 10;
    constexpr std::size_t StepsPerShortTerm = 30;
    std::vector<double> out;
    std::vector<float> interleaved(2 * step);
    for (std::size_t at = 0; at + step <= render.Frames(); at += step) {
        for (std::size_t i = 0; i < step; ++i) {
            interleaved[2 * i] = render.left[at + i];
            interleaved[2 * i + 1] = render.right[at + i];
        }
        if (ebur128_add_frames_float(meter.get(), interleaved.data(), step) != EBUR128_SUCCESS)
            throw std::runtime_error("libebur128 ran out of memory");
        if (at + step < StepsPerShortTerm * step) continue;
        double value = NegativeInfinity;
        // A failed query still adds an entry, because the later functions work out a value's time
        // from its index.
        if (ebur128_loudness_shortterm(meter.get(), &value) != EBUR128_SUCCESS)
            value = NegativeInfinity;
        out.push_back(value);
    }
    return out;
}

namespace {
// When short-term window i ends, in seconds.
double WindowEnd(std::size_t i) {
    // Matches ShortTermLoudness: value 0 ends at 3.0 s and value 20 at 5.0 s.
    return 3.0 + static_cast<double>(i) / 10;
}
} // namespace

// The longest time, in seconds, that the loudness stays strictly under `lufs`, looking at windows
// that end between `from` and `to`. Such a window may begin up to 3 s before `from`. Five windows
// in a row below the limit give 0.4.
double LongestBelow(const std::vector<double>& shortTerm, double lufs, double from, double to) {
    double longest = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < shortTerm.size(); ++i) {
        const double end = WindowEnd(i);
        // Tenths of a second are not exact in binary, so the bounds are widened by a hair to keep
        // a window that ends right on one.
        if (end < from - 1e-9 || end > to + 1e-9) {
            run = 0;
            continue;
        }
        run = shortTerm[i] < lufs ? run + 1 : 0;
        // A run of one window is an instant: n windows below span n - 1 steps.
        if (run > 0) longest = std::max(longest, static_cast<double>(run - 1) / 10);
    }
    return longest;
}

// Uses only windows whose whole 3 s lie in one span, so sound from outside does not leak in. A
// span from 10 to 14 s takes the windows ending at 13.0 to 14.0 s, eleven in all; a span under 3 s
// takes none.
double MedianShortTerm(const std::vector<double>& shortTerm, const std::vector<Span>& spans) {
    std::vector<double> inside;
    for (std::size_t i = 0; i < shortTerm.size(); ++i) {
        const double end = WindowEnd(i);
        for (const Span& span : spans)
            if (end - 3.0 >= span.from - 1e-9 && end <= span.to + 1e-9) {
                inside.push_back(shortTerm[i]);
                // A window inside two overlapping spans is still counted once.
                break;
            }
    }
    // MedianOf would answer 0 for an empty list, which as a loudness would mean very loud.
    return inside.empty() ? NegativeInfinity : MedianOf(std::move(inside));
}

// The centre of gravity of the spectrum as log2 of its frequency in Hz, so that a difference of 1
// is an octave; 1000 Hz is about 9.97.
double MedianCentroidOctaves(const Render& render, const std::vector<Span>& spans) {
    const auto [first, past] = BinsBetween(50, 16000, render.rate);
    const double binHz = static_cast<double>(render.rate) / Window;
    std::vector<double> centroid, energy;
    ForEachSpectrum(render, [&](std::size_t w, const std::vector<double>& power) {
        const double from = static_cast<double>(w * Hop) / render.rate;
        const double to = from + static_cast<double>(Window) / render.rate;
        const bool inside = std::any_of(spans.begin(), spans.end(), [&](const Span& span) {
            return from >= span.from && to <= span.to;
        });
        double sum = 0, weighted = 0;
        for (std::size_t k = first; k < past; ++k) {
            sum += power[k];
            weighted += power[k] * static_cast<double>(k) * binHz;
        }
        // Recorded for windows outside the spans too: silence is judged against the loudest window
        // of the whole render.
        energy.push_back(sum);
        // -1 marks a window not to be used. A real value cannot be negative, as the lowest bin
        // taken lies at 50 Hz or above, where the logarithm exceeds 5.
        centroid.push_back(inside && sum > 0 ? std::log2(weighted / sum) : -1.0);
    });
    if (energy.empty()) return 0.0;
    const double loudest = *std::max_element(energy.begin(), energy.end());
    std::vector<double> heard;
    for (std::size_t w = 0; w < energy.size(); ++w)
        if (centroid[w] >= 0 && energy[w] >= loudest * SilentRatio) heard.push_back(centroid[w]);
    return MedianOf(heard);
}

namespace {

// Little-endian fields of an S3M file, checked against its end.
std::uint32_t ReadLe(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
    if (at + static_cast<std::size_t>(size) > bytes.size())
        throw std::runtime_error("the module is cut short in its instruments");
    std::uint32_t value = 0;
    // Goes from the last byte to the first, so that the first ends up lowest: 34 12 is read as
    // 0x1234. The result holds at most 4 bytes.
    for (int i = size; i-- > 0;) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

} // namespace

// Gathers the speeds the song really uses by playing it through once, then counts the samples and
// their loop lengths from the raw S3M headers.
Makeup MakeupOf(const std::vector<std::uint8_t>& module) {
    Makeup makeup;
    {
        Context context = Load(module);
        xmp_module_info info{};
        xmp_get_module_info(context.get(), &info);
        const int orders = info.mod->len;
        if (xmp_start_player(context.get(), 8000, 0) != 0)
            throw std::runtime_error("libxmp will not play");
        std::vector<bool> reached(static_cast<std::size_t>(std::max(orders, 0)), false);
        int last = -1;
        while (xmp_play_frame(context.get()) == 0) {
            xmp_frame_info frame{};
            xmp_get_frame_info(context.get(), &frame);
            if (frame.loop_count > 0 || frame.pos < 0 || frame.pos >= orders) break;
            if (frame.pos != last) {
                // Coming back to an order already played means the song has come round and can
                // show nothing new.
                if (reached[static_cast<std::size_t>(frame.pos)]) break;
                reached[static_cast<std::size_t>(frame.pos)] = true;
                last = frame.pos;
            }
            // Each speed is kept once, in the order in which it is first heard.
            if (std::find(makeup.speeds.begin(), makeup.speeds.end(), frame.speed) ==
                makeup.speeds.end())
                makeup.speeds.push_back(frame.speed);
        }
        xmp_end_player(context.get());
        xmp_release_module(context.get());
    }
    // The samples as the file's instrument headers give them: libxmp keeps a sample's rate only
    // as a note and a fine tune.
    constexpr std::size_t OrderCountAt = 0x20, InstrumentCountAt = 0x22, OrdersAt = 0x60;
    const std::size_t orderCount = ReadLe(module, OrderCountAt, 2);
    const std::size_t instruments = ReadLe(module, InstrumentCountAt, 2);
    for (std::size_t i = 0; i < instruments; ++i) {
        // The instrument pointers follow the order list directly and count in units of 16 bytes:
        // 0x0123 leads to byte 0x1230.
        const std::size_t at = 16 * ReadLe(module, OrdersAt + orderCount + 2 * i, 2);
        if (ReadLe(module, at, 1) != 1) continue; // not a sample: empty or AdLib
        const std::uint32_t length = ReadLe(module, at + 0x10, 4);
        const std::uint32_t begin = ReadLe(module, at + 0x14, 4);
        // A loop end beyond the sample is pulled back to its length.
        const std::uint32_t end = std::min(ReadLe(module, at + 0x18, 4), length);
        const std::uint32_t flags = ReadLe(module, at + 0x1F, 1);
        const std::uint32_t rate = ReadLe(module, at + 0x20, 4);
        // A header without sample data counts neither as a sample nor as a loop.
        if (length == 0) continue;
        ++makeup.samples;
        // Bit 0 of the flags marks a looped sample. 64 sample frames at 8363 Hz loop in about 7.7
        // ms. Samples without a usable loop add no entry, so loopSeconds may be shorter than the
        // sample count.
        if ((flags & 1) != 0 && end > begin && rate > 0)
            makeup.loopSeconds.push_back(static_cast<double>(end - begin) / rate);
    }
    return makeup;
}

} // namespace measure
