/*
 * Shapes, filters and stores the generated sounds. Peak, Normalise and FadeEnds work in place on a
 * Sound's interleaved samples. Biquad, Noise and Reverb are processors stepped one sample at a
 * time; the filters and the reverb keep state between Process calls, so each instance must see one
 * signal's samples in order. WriteOgg encodes a finished buffer to an Ogg Vorbis file, and
 * ReadOggInfo decodes the file again to report its channels, rate, length and loudest sample. Both
 * return false with a message in `error` on failure.
 */
#include "Audio.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace assetgen {

// Returns the largest absolute sample over all channels; an empty buffer gives 0.
float Peak(const Sound& s)
{
    float peak = 0;
    for (float v : s.samples)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

void Normalise(Sound& s, float peak)
{
    float current = Peak(s);
    // A silent or empty buffer has peak 0; returning here avoids dividing by zero and leaves it as
    // it is.
    if (current <= 0)
        return;
    // One gain for every sample keeps the waveform's shape; for example, a current peak of 0.5 and
    // a target of 0.9 give k = 1.8.
    float k = peak / current;
    for (float& v : s.samples)
        v *= k;
}

void FadeEnds(Sound& s, float inSeconds, float outSeconds)
{
    size_t frames = s.Frames();
    // Fade lengths are in frames, capped at the buffer length; at 44100 Hz a 0.01 s fade is 441
    // frames.
    size_t in = std::min(frames, size_t(inSeconds * s.rate));
    size_t out = std::min(frames, size_t(outSeconds * s.rate));
    for (size_t i = 0; i < frames; ++i) {
        float k = 1;
        // The linear ramp starts at 0 on the first frame and reaches (in-1)/in just before frame
        // `in`.
        if (i < in)
            k = float(i) / in;
        // The last `out` frames ramp down to exactly 0 on the final frame. Taking the minimum lets
        // both ramps overlap on a short sound without one undoing the other. With out = 0 this
        // test is never true, so there is no division by zero.
        if (i >= frames - out)
            k = std::min(k, float(frames - 1 - i) / out);
        for (int c = 0; c < s.channels; ++c)
            s.samples[i * s.channels + c] *= k;
    }
}

// Runs the libvorbis pipeline in its required order: encoder setup, the header packets flushed
// onto pages, then audio in chunks pulled back out as blocks, packets and pages until the
// end-of-stream page. A failed fwrite only clears `ok`, so encoding and the final clean-up of
// every libvorbis and libogg object still run.
bool WriteOgg(const std::string& path, const Sound& s, float quality, int serial, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = "cannot create " + path;
        return false;
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    // A nonzero result means the encoder has no mode for this channel count, rate and quality. The
    // info is cleared and the file closed before returning.
    if (vorbis_encode_init_vbr(&vi, s.channels, s.rate, quality) != 0) {
        vorbis_info_clear(&vi);
        std::fclose(f);
        error = "the Vorbis encoder refused the settings for " + path;
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "assetgen");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    bool ok = true;
    // Once one write falls short, `ok` stays false and the && skips every later write.
    auto writePage = [&](const ogg_page& page) {
        ok = ok && std::fwrite(page.header, 1, size_t(page.header_len), f) == size_t(page.header_len);
        ok = ok && std::fwrite(page.body, 1, size_t(page.body_len), f) == size_t(page.body_len);
    };

    ogg_packet header, headerComment, headerCode;
    // The identification, comment and codebook headers must precede any audio packet in the
    // stream.
    vorbis_analysis_headerout(&vd, &vc, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &headerComment);
    ogg_stream_packetin(&os, &headerCode);
    ogg_page page;
    // The headers get pages of their own, as decoders expect.
    while (ogg_stream_flush(&os, &page) != 0)
        writePage(page);

    const size_t chunk = 1024;
    size_t frames = s.Frames();
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        // Each pass hands over up to 1024 frames; n reaches 0 once every frame has been handed
        // over.
        size_t n = std::min(chunk, frames - done);
        if (n == 0) {
            // Writing 0 frames tells the encoder the input is over, so it emits its final blocks
            // and flags the last packet as end of stream.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            // libvorbis supplies one non-interleaved float array per channel, and the loop below
            // de-interleaves into it, clamping to the -1..1 range the samples nominally keep.
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < s.channels; ++c)
                    buffer[c][i] = std::clamp(s.samples[(done + i) * s.channels + c], -1.0f, 1.0f);
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        // Each full block is analysed and passed through bitrate management, which may yield zero
        // or more packets.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                // Pages are written as they fill; the !eos guard stops after the page flagged as
                // end of stream.
                while (!eos && ogg_stream_pageout(&os, &page) != 0) {
                    writePage(page);
                    if (ogg_page_eos(&page))
                        eos = true;
                }
            }
        }
        if (n == 0 && !eos) {
            // Everything has been handed over; drain the rest.
            while (ogg_stream_flush(&os, &page) != 0) {
                writePage(page);
                if (ogg_page_eos(&page))
                    eos = true;
            }
            // Setting eos after the flush ends the outer loop even when no flushed page carried
            // the end flag.
            eos = true;
        }
    }

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    // fclose can fail when buffered data cannot be flushed, so its result counts as a write
    // failure too.
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

// Decodes every frame rather than trusting the header. The peak is the largest absolute decoded
// sample over all channels, and the decoded count must equal ov_pcm_total, the length the stream
// states.
bool ReadOggInfo(const std::string& path, int& channels, int& rate, long long& frames, float& peak,
                 std::string& error)
{
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) {
        error = path + " does not open as Ogg Vorbis";
        return false;
    }
    vorbis_info* vi = ov_info(&vf, -1);
    channels = vi->channels;
    rate = int(vi->rate);
    long long total = ov_pcm_total(&vf, -1);
    frames = 0;
    peak = 0;
    int section = 0;
    for (;;) {
        float** pcm = nullptr;
        // Returns the frames decoded this call (at most 4096), 0 at the end, or a negative value
        // for a stream error; pcm[c] points at channel c's samples.
        long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n < 0) {
            ov_clear(&vf);
            error = path + " has a damaged stream";
            return false;
        }
        if (n == 0)
            break;
        for (int c = 0; c < channels; ++c)
            for (long i = 0; i < n; ++i)
                peak = std::max(peak, std::fabs(pcm[c][i]));
        frames += n;
    }
    ov_clear(&vf);
    if (frames != total) {
        error = path + ": decoded length differs from the stream's stated length";
        return false;
    }
    return true;
}

float MidiToHz(float note)
{
    // Equal temperament from A4: note 69 gives 440 Hz, 81 gives 880 Hz and 57 gives 220 Hz;
    // fractional notes give pitches in between.
    return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f);
}

// ---- filters ----

Biquad Biquad::LowPass(float hz, float q, int rate)
{
    // w is the corner frequency in radians per sample, and alpha sets the bandwidth from q. Every
    // coefficient is divided by a0, so Process treats the leading feedback term as 1. Checking 0
    // Hz: the numerator sum 2(1-cw)/a0 equals 1+a1+a2 = 2(1-cw)/a0, so the gain there is exactly
    // 1.
    float w = kTau * hz / rate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    Biquad f;
    float a0 = 1 + alpha;
    f.b0 = (1 - cw) / 2 / a0;
    f.b1 = (1 - cw) / a0;
    f.b2 = (1 - cw) / 2 / a0;
    f.a1 = -2 * cw / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

Biquad Biquad::HighPass(float hz, float q, int rate)
{
    float w = kTau * hz / rate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    Biquad f;
    float a0 = 1 + alpha;
    // Here b0+b1+b2 = 0, so the gain at 0 Hz is 0 and a constant offset is removed.
    f.b0 = (1 + cw) / 2 / a0;
    f.b1 = -(1 + cw) / a0;
    f.b2 = (1 + cw) / 2 / a0;
    f.a1 = -2 * cw / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

Biquad Biquad::BandPass(float hz, float q, int rate)
{
    float w = kTau * hz / rate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    Biquad f;
    float a0 = 1 + alpha;
    // With b1 = 0 and b2 = -b0, the numerator vanishes at both 0 Hz and Nyquist, and the gain
    // peaks at 1 at hz.
    f.b0 = alpha / a0;
    f.b1 = 0;
    f.b2 = -alpha / a0;
    f.a1 = -2 * cw / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

float Biquad::Process(float x)
{
    // Transposed direct form II.
    float y = b0 * x + z1;
    // z1 and z2 carry the delayed terms between calls, which is why one Biquad must process a
    // single signal in sample order.
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

void Biquad::Retune(const Biquad& other)
{
    b0 = other.b0;
    b1 = other.b1;
    b2 = other.b2;
    a1 = other.a1;
    a2 = other.a2;
}

float Noise::Next()
{
    // This is a xorshift step. The constructor forces the low bit on, so the state starts nonzero
    // and these shifts keep it nonzero.
    mState ^= mState << 13;
    mState ^= mState >> 7;
    mState ^= mState << 17;
    // The top 24 bits (0..16777215) divided by 2^23 fall in [0, 2), so the result lies in [-1, 1).
    return float(mState >> 40) / float(1ull << 23) - 1.0f;
}

// ---- reverb ----

Reverb::Reverb(float seconds, float damping, int rate) : mDamping(damping)
{
    // Mutually prime lengths between about 30 and 80 ms.
    static const int lengths[8] = {1327, 1601, 1867, 2053, 2311, 2677, 2999, 3361};
    for (int i = 0; i < 8; ++i) {
        // Lengths are scaled from 44100 Hz so the delay times stay the same at other rates.
        int n = lengths[i] * rate / 44100;
        // Each trip round line i multiplies by 10^(-3n/(seconds*rate)), and seconds*rate/n trips
        // multiply by 10^-3. For example, n = 1327, seconds = 2 and rate 44100 give a gain of
        // about 0.90.
        mLines[i].assign(size_t(n), 0.0f);
        // Each line loses 60 dB over the decay time.
        mFeedback[i] = std::pow(10.0f, -3.0f * n / (seconds * rate));
    }
}

void Reverb::Process(float inL, float inR, float& outL, float& outR)
{
    float out[8];
    // All outputs are read before any line is written, so the mix uses one consistent set of
    // values.
    for (int i = 0; i < 8; ++i)
        out[i] = mLines[i][mPos[i]];
    // Householder mixing keeps the network lossless before the feedback gains.
    float sum = 0;
    for (float v : out)
        sum += v;
    // Subtracting sum·2/8 from each output applies the 8×8 Householder matrix I − (2/8)·ones.
    sum *= 2.0f / 8.0f;
    for (int i = 0; i < 8; ++i) {
        float v = (out[i] - sum) * mFeedback[i];
        // This is a one-pole low-pass inside the loop: damping 0 passes v unchanged, and values
        // nearer 1 smooth harder, so high frequencies die faster.
        mLow[i] += (v - mLow[i]) * (1.0f - mDamping);
        // Even lines take the left input and odd lines the right, each scaled by 0.35.
        float in = (i % 2 == 0) ? inL : inR;
        mLines[i][mPos[i]] = mLow[i] + in * 0.35f;
        // Each line is a circular buffer that wraps at its own length.
        mPos[i] = (mPos[i] + 1) % mLines[i].size();
    }
    // The dry input is never added back; even lines sum to the left output and odd lines to the
    // right.
    outL = (out[0] + out[2] + out[4] + out[6]) * 0.5f;
    outR = (out[1] + out[3] + out[5] + out[7]) * 0.5f;
}

} // namespace assetgen
