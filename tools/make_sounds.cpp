// Writes the walk-through's three sounds as 16-bit mono wave files into a folder:
//   make_sounds <folder>
// "bump.wav", a short thud; "FallOy.wav", a thump and a voiced "oy"; "portal.wav", a rising,
// shimmering sweep. Everything is synthesised here, so the files are the same on every run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kTwoPi = 6.283185307179586;

using Samples = std::vector<double>;  // -1 .. 1

// A small fixed-seed generator for noise, so the output never changes.
struct Noise {
    uint32_t state = 0x1234567u;
    double Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>(state) * (1.0 / 2147483648.0);
    }
};

Samples Silence(double seconds) { return Samples(static_cast<size_t>(seconds * kRate), 0.0); }

double Seconds(size_t i) { return static_cast<double>(i) / kRate; }

// A falling low tone with a noisy attack: something soft hit hard.
void AddThud(Samples& s, double start, double pitch, double length, double level) {
    Noise noise;
    double phase = 0, lowpass = 0;
    const size_t first = static_cast<size_t>(start * kRate);
    for (size_t i = first; i < s.size(); ++i) {
        const double t = Seconds(i - first);
        if (t > length) break;
        const double f = pitch * (0.55 + 0.45 * std::exp(-t / 0.03));
        phase += kTwoPi * f / kRate;
        const double attack = std::min(1.0, t / 0.002);
        const double body = std::sin(phase) * std::exp(-t / (length * 0.3));
        lowpass += 0.25 * (noise.Next() - lowpass);
        const double click = lowpass * std::exp(-t / 0.008);
        s[i] += level * attack * (0.8 * body + 0.6 * click);
    }
}

// A gaussian bump of the spectrum around a formant frequency.
double Formant(double f, double centre, double width) {
    const double x = (f - centre) / width;
    return std::exp(-0.5 * x * x);
}

// A voiced glide from "o" to "i", with the pitch rising and then falling.
void AddOy(Samples& s, double start, double length, double level) {
    double phase = 0;
    const size_t first = static_cast<size_t>(start * kRate);
    for (size_t i = first; i < s.size(); ++i) {
        const double t = Seconds(i - first);
        if (t > length) break;
        const double u = t / length;  // 0 .. 1 through the glide
        const double f0 = 230 + 90 * std::sin(u * 3.0) + 4 * std::sin(kTwoPi * 5.5 * t);
        phase += kTwoPi * f0 / kRate;
        const double glide = std::min(1.0, std::max(0.0, (u - 0.2) / 0.6));
        const double f1 = 520 - 230 * glide, f2 = 880 + 1350 * glide;
        double v = 0;
        for (int k = 1; k * f0 < 4000; ++k) {
            const double fk = k * f0;
            const double a = Formant(fk, f1, 110) + 0.5 * Formant(fk, f2, 180) + 0.05 / k;
            v += a * std::sin(k * phase);
        }
        const double env = std::min(1.0, t / 0.03) * std::min(1.0, (length - t) / 0.12);
        s[i] += level * 0.3 * env * v;
    }
}

// Two tones a fifth apart sweeping up, with tremolo and a breath of swept noise.
void AddSweep(Samples& s, double length, double level) {
    Noise noise;
    double p1 = 0, p2 = 0, band = 0, low = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = Seconds(i);
        if (t > length) break;
        const double u = t / length;
        const double f = 260 * std::pow(4.0, u);
        p1 += kTwoPi * f / kRate;
        p2 += kTwoPi * f * 1.5 / kRate;
        const double tremolo = 0.75 + 0.25 * std::sin(kTwoPi * (9 + 10 * u) * t);
        // A one-pole band of noise that follows the sweep.
        const double k = std::min(0.9, kTwoPi * f * 2 / kRate);
        low += k * (noise.Next() - low);
        band += k * (low - band);
        const double tone = std::sin(p1) + 0.6 * std::sin(p2) + 0.2 * std::sin(2 * p1);
        const double env = std::sin(3.141592653589793 * std::pow(u, 0.6));
        s[i] += level * env * (0.45 * tremolo * tone + 0.9 * (low - band));
    }
}

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A canonical 44-byte RIFF header and 16-bit samples, little-endian.
std::string Wave(const Samples& s) {
    const uint32_t dataBytes = static_cast<uint32_t>(s.size() * 2);
    std::string out = "RIFF";
    Put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out += "data";
    Put32(out, dataBytes);
    for (double v : s) {
        const double c = std::max(-1.0, std::min(1.0, v));
        Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767))));
    }
    return out;
}

bool Write(const std::string& folder, const char* name, const Samples& s) {
    const std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
        return false;
    }
    const std::string bytes = Wave(s);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds <folder>\n");
        return 2;
    }
    Samples bump = Silence(0.16);
    AddThud(bump, 0, 120, 0.15, 0.8);

    Samples fall = Silence(0.62);
    AddThud(fall, 0, 80, 0.2, 0.9);
    AddOy(fall, 0.07, 0.5, 0.7);

    Samples portal = Silence(0.75);
    AddSweep(portal, 0.75, 0.5);

    const bool ok = Write(argv[1], "bump.wav", bump) && Write(argv[1], "FallOy.wav", fall) &&
                    Write(argv[1], "portal.wav", portal);
    return ok ? 0 : 1;
}
