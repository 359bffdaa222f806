/*
 * Turns encoded audio held in memory into interleaved float samples and keeps them in clips.
 * Decode feeds libsndfile through callbacks that treat a byte buffer as a file, and fills a plain
 * struct without touching a clip; Adopt then moves that result into one. Create makes a silent
 * clip instead, and GetData and SetData copy ranges of samples out and in.
 */
#include "engine/assets/AudioClip.h"

#include <cstring>

#include <sndfile.h>

#include "engine/app/Logger.h"

namespace engine {

namespace {

// Borrows the bytes. The callbacks keep pos between 0 and size, which Read relies on when it
// subtracts.
struct Memory {
    const uint8_t* data;
    sf_count_t size;
    sf_count_t pos;
};

sf_count_t Length(void* user) {
    return static_cast<Memory*>(user)->size;
}

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<Memory*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) {
        base = m->pos;
    } else if (whence == SEEK_END) {
        base = m->size;
    } else if (whence != SEEK_SET) {
        return -1;
    }
    // Tested by subtraction so that base + offset cannot overflow. With size 100 and pos 40,
    // SEEK_CUR accepts offsets from -40 to 60; landing exactly on the end is allowed.
    if (offset < -base || offset > m->size - base) {
        return -1;
    }
    m->pos = base + offset;
    return m->pos;
}

sf_count_t Read(void* out, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    if (count < 0) {
        return 0;
    }
    const sf_count_t n = count < m->size - m->pos ? count : m->size - m->pos;
    std::memcpy(out, m->data + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t Write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t Tell(void* user) {
    return static_cast<Memory*>(user)->pos;
}

}  // namespace

AudioClip* AudioClip::Create(std::string name, int samples, int channels, int frequency) {
    // The product is widened to 64 bits before the cap of 2^28 values over all channels, so stereo
    // allows 134217728 samples per channel. Zero samples gives an empty clip.
    if (samples < 0 || channels < 1 || channels > 8 || frequency < 1 || frequency > 768000 ||
        int64_t{samples} * channels > (int64_t{1} << 28)) {
        Logger::LogError("AudioClip.Create: sizes out of range for \"" + name + "\"");
        return nullptr;
    }
    auto* clip = NewObject<AudioClip>();
    if (clip) {
        clip->SetName(std::move(name));
        clip->channels_ = channels;
        clip->frequency_ = frequency;
        clip->data_.assign(static_cast<size_t>(samples) * channels, 0.0f);
    }
    return clip;
}

// The offset counts frames, not values: 10 in a stereo clip starts at value 20. The size of out
// sets how much is copied, and a range that passes the end fails without copying anything.
bool AudioClip::GetData(std::vector<float>& out, int offset) const {
    const size_t start = static_cast<size_t>(offset) * static_cast<size_t>(channels_);
    if (offset < 0 || start > data_.size() || out.size() > data_.size() - start) {
        return false;
    }
    std::copy(data_.begin() + static_cast<ptrdiff_t>(start),
              data_.begin() + static_cast<ptrdiff_t>(start + out.size()), out.begin());
    return true;
}

// Follows the same range rule as GetData; the clip does not grow to fit.
bool AudioClip::SetData(const std::vector<float>& in, int offset) {
    const size_t start = static_cast<size_t>(offset) * static_cast<size_t>(channels_);
    if (offset < 0 || start > data_.size() || in.size() > data_.size() - start) {
        return false;
    }
    std::copy(in.begin(), in.end(), data_.begin() + static_cast<ptrdiff_t>(start));
    return true;
}

bool AudioClip::Decode(const uint8_t* data, size_t size, DecodedAudio& out, std::string& error,
                       int64_t maxSamples) {
    // The reader uses mem and io through pointers until sf_close, so both must outlive f. The
    // samples are copied out, so data is not needed after the return.
    Memory mem{data, static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io{&Length, &Seek, &Read, &Write, &Tell};
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &mem);
    if (!f) {
        // The library's error text for a failed open is process-wide, so none is quoted.
        error = "the audio does not decode as WAV, OGG or FLAC";
        return false;
    }
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.samplerate > 768000) {
        sf_close(f);
        error = "the audio has " + std::to_string(info.channels) + " channels at " +
                std::to_string(info.samplerate) + " Hz, which is out of range";
        return false;
    }
    // The frame count in a header can lie: read in chunks up to the cap instead.
    out.channels = info.channels;
    out.frequency = info.samplerate;
    out.samples.clear();
    std::vector<float> chunk(static_cast<size_t>(4096) * static_cast<size_t>(info.channels));
    for (;;) {
        // Returns frames, so the count is multiplied by the channels below to get values.
        const sf_count_t frames = sf_readf_float(f, chunk.data(), 4096);
        if (frames <= 0) {
            break;
        }
        const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(info.channels);
        // Checked before appending, so out never exceeds the cap, which counts values over all
        // channels. With a cap of 10000 and full stereo chunks, the first 8192 values fit and the
        // second chunk fails.
        if (static_cast<int64_t>(out.samples.size() + n) > maxSamples) {
            sf_close(f);
            out.samples.clear();
            error = "the audio is longer than the decoder's limit";
            return false;
        }
        out.samples.insert(out.samples.end(), chunk.begin(),
                           chunk.begin() + static_cast<ptrdiff_t>(n));
    }
    sf_close(f);
    return true;
}

// Replaces whatever the clip held and does no range check of its own; Decode has already limited
// channels and rate.
void AudioClip::Adopt(DecodedAudio&& audio) {
    channels_ = audio.channels;
    frequency_ = audio.frequency;
    data_ = std::move(audio.samples);
}

}  // namespace engine
