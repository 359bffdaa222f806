#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/Asset.h"

namespace engine {

struct DecodedAudio {
    int channels = 0;
    int frequency = 0;
    std::vector<float> samples;  // interleaved
};

// Decoded audio: WAV, OGG or FLAC through libsndfile, kept as interleaved float samples.
class AudioClip : public Asset {
    ENGINE_CREATABLE_TYPE(AudioClip, Asset, "Engine.AudioClip")

public:
    AudioClip() = default;
    // A silent clip; null (and a log line) for sizes out of range.
    static AudioClip* Create(std::string name, int samples, int channels, int frequency);

    // Sample frames per channel.
    int samples() const { return channels_ > 0 ? static_cast<int>(data_.size()) / channels_ : 0; }
    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    // Seconds.
    float length() const {
        return frequency_ > 0 ? static_cast<float>(samples()) / static_cast<float>(frequency_)
                              : 0.0f;
    }
    const std::vector<float>& data() const { return data_; }
    // Copies interleaved samples from frame `offset`; false when they do not fit.
    bool GetData(std::vector<float>& out, int offset) const;
    bool SetData(const std::vector<float>& in, int offset);
    int64_t memorySize() const override {
        return static_cast<int64_t>(data_.size() * sizeof(float));
    }

    // Worker-safe decode of a whole file. At most `maxSamples` interleaved samples.
    static bool Decode(const uint8_t* data, size_t size, DecodedAudio& out, std::string& error,
                       int64_t maxSamples = int64_t{1} << 28);
    void Adopt(DecodedAudio&& audio);

private:
    int channels_ = 0;
    int frequency_ = 0;
    std::vector<float> data_;
};

}  // namespace engine
