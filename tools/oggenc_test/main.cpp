// Writes a sine tone as an Ogg Vorbis file, the sound test data:
//   oggenc_test OUT CHANNELS RATE SECONDS FREQUENCY
// Stereo files carry the tone on the left and its negation on the right.
// This program links the reference Vorbis encoder; it must never link the
// framework, whose integer decoder uses the same symbol names.

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// Writes the header and then the body of one page; it returns true only if every byte of both was
// written, and it skips the body once the header fails.
static bool WritePage(FILE* out, const ogg_page& page)
{
    return std::fwrite(page.header, 1, page.header_len, out) == static_cast<size_t>(page.header_len) &&
           std::fwrite(page.body, 1, page.body_len, out) == static_cast<size_t>(page.body_len);
}

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s OUT CHANNELS RATE SECONDS FREQUENCY\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    int channels = std::atoi(argv[2]);
    long rate = std::atol(argv[3]);
    double seconds = std::atof(argv[4]);
    double frequency = std::atof(argv[5]);
    // Only channels, rate and seconds are checked; a text that does not parse as a number turns
    // into 0 and fails these checks.
    if (channels < 1 || channels > 2 || rate < 8000 || seconds <= 0) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::perror(path);
        return 1;
    }

    vorbis_info info;
    vorbis_info_init(&info);
    // Sets up variable bitrate encoding at quality 0.4 for the requested channels and rate.
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) {
        std::fprintf(stderr, "encoder refused the format\n");
        return 1;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "oggenc_test");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The stream serial is fixed, so the same arguments always give the same bytes.
    ogg_stream_init(&stream, 1234); // a fixed serial keeps the output reproducible

    ogg_packet header, headerComment, headerCode;
    // The three header packets go first, and the flush loop below forces them onto pages of their
    // own before any audio packet enters the stream.
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    bool ok = true;
    while (ogg_stream_flush(&stream, &page) != 0)
        ok = WritePage(out, page) && ok;

    // The count is samples per channel: 2 seconds at 44100 gives 88200, which is fed as 86 chunks
    // of 1024 and one last chunk of 136.
    long total = static_cast<long>(seconds * rate);
    long done = 0;
    const long chunk = 1024;
    bool finished = false;
    while (!finished) {
        // n is the smaller of what is left and one chunk, and it reaches 0 once everything has
        // been fed.
        long n = total - done < chunk ? total - done : chunk;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (long i = 0; i < n; ++i) {
                // The phase comes from the absolute sample index done + i, so the wave carries on
                // without a jump from one chunk to the next; the amplitude is half of full scale.
                float s = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * frequency * (done + i) / rate));
                buffer[0][i] = s;
                if (channels == 2)
                    buffer[1][i] = -s;
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        } else {
            // Writing 0 samples tells the encoder the input has ended; the outer loop repeats this
            // until the final page comes out.
            vorbis_analysis_wrote(&dsp, 0);
        }
        // Drains the encoder: each ready block is analysed and passed through bitrate management,
        // and every packet that comes out is paged and written.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    ok = WritePage(out, page) && ok;
                    // The loop ends only once the page that ends the stream has been written, so
                    // the file is always complete.
                    if (ogg_page_eos(&page))
                        finished = true;
                }
            }
        }
    }

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // The result of fclose counts too, because buffered data is written at close and that write
    // can fail.
    ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}
