#pragma once
// Phoneme inventory: the 61 sounds the synthesizer can make, named by index 0..60, each
// with a name, a word of class flags and a record of formant targets, source amplitudes
// and nominal length. Index 0 is the pause ".", 60 the transition "*"; the second half of
// a diphthong sits right after its first half.
#include <array>
#include <cstdint>
#include <string_view>

namespace varnelo {

inline constexpr int32_t PH_VOWEL = 1;
inline constexpr int32_t PH_DIPHTHONG = 2;
inline constexpr int32_t PH_VOICED = 4;
inline constexpr int32_t PH_FRICATIVE = 8;
inline constexpr int32_t PH_BIT4 = 16;
inline constexpr int32_t PH_STOP = 32;
inline constexpr int32_t PH_NASAL = 64;
inline constexpr int32_t PH_APPROXIMANT = 256;

inline constexpr int32_t PHONEME_COUNT = 61;

// Indices that the passes name directly.
inline constexpr int32_t PHONEME_SILENCE = 0;
inline constexpr int32_t PHONEME_IY = 1;
inline constexpr int32_t PHONEME_IH = 2;
inline constexpr int32_t PHONEME_R = 23;
inline constexpr int32_t PHONEME_Y = 27;
inline constexpr int32_t PHONEME_B = 31;
inline constexpr int32_t PHONEME_D = 32;
inline constexpr int32_t PHONEME_G = 33;
inline constexpr int32_t PHONEME_J = 34;
inline constexpr int32_t PHONEME_Z = 35;
inline constexpr int32_t PHONEME_S = 39;
inline constexpr int32_t PHONEME_SH = 40;
inline constexpr int32_t PHONEME_P = 43;
inline constexpr int32_t PHONEME_T = 44;
inline constexpr int32_t PHONEME_K = 45;
inline constexpr int32_t PHONEME_CH = 46;
inline constexpr int32_t PHONEME_H = 47;
inline constexpr int32_t PHONEME_TRANSITION = 60;

struct Phoneme {
    int32_t formant[5];    // F1..F5, Hz
    int32_t bandwidth[5];  // B1..B5, Hz; -1 switches that resonator off
    float voicingAmp;
    float noiseAmp;
    float outputGain;
    int32_t releaseSamples;   // what stays of an unvoiced stop after closure and aspiration
    int32_t durationSamples;  // nominal length, samples at 44,100 Hz
};

inline constexpr std::array<std::string_view, PHONEME_COUNT> phonemeName = {
    ".", "IY", "IH", "EH", "AE", "AA", "AH", "AO", "UH", "ER",
    "AX", "EY", "EY(2)", "AY", "AY(2)", "OY", "OY(2)", "AW", "AW(2)", "OW",
    "OW(2)", "UW", "UW(2)", "R", "L", "W", "WH", "Y", "M", "N",
    "NG", "B", "D", "G", "J", "Z", "ZH", "V", "DH", "S",
    "SH", "F", "TH", "P", "T", "K", "CH", "H", "AXL", "AXM",
    "AXN", "Q", "YX", "WX", "RX", "LX", "HX", "DX", "UL", "IN",
    "*",
};

inline constexpr std::array<int32_t, PHONEME_COUNT> phonemeFlags = {
      1,   5,   5,   5,   5,   5,   5,   5,   5,   5,  // 0..
      5,   7,   5,   7,   5,   7,   5,   7,   5,   7,  // 10..
      5,   7,   5, 260, 260, 260, 260, 260,  68,  68,  // 20..
     68,  12,  36,  52,  12,  12,  12,  12,  12,   0,  // 30..
      0,   0,   8,  48,  48,  48,  48,   0,   0,   0,  // 40..
      0,   0,   0,   0,   0,   0,   0,  52,   0,   0,  // 50..
      0,  // 60..
};

// Durations are whole milliseconds times 44.1, cut to an integer (115 ms is 5071).
inline constexpr std::array<Phoneme, PHONEME_COUNT> phonemeTable = {{
    //  F1    F2    F3    F4    F5     B1   B2   B3   B4   B5  voicing noise gain release duration
    {{450, 1450, 2450, 4300, 4800}, {300, 160, 300, 400,  -1}, 0.0f, 0.1f, 1.0f, 0, 882}, //  0 .
    {{310, 2200, 2960, 4300, 4800}, { 50, 200, 400, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 5071}, //  1 IY
    {{400, 1800, 2670, 4300, 4800}, { 50, 100, 140, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 5953}, //  2 IH
    {{530, 1680, 2500, 4300, 4800}, { 60,  90, 200, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 6615}, //  3 EH
    {{620, 1660, 2430, 4300, 4800}, { 70, 130, 300, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 4410}, //  4 AE
    {{700, 1220, 2600, 4300, 4800}, {130,  70, 160, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 10584}, //  5 AA
    {{620, 1220, 2550, 4300, 4800}, { 80,  50, 140, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 6174}, //  6 AH
    {{600,  990, 2570, 4300, 4800}, { 90, 100,  80, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 10584}, //  7 AO
    {{450, 1100, 2350, 4300, 4800}, { 80, 100,  80, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 7056}, //  8 UH
    {{470, 1270, 1540, 4300, 4800}, {100,  60, 110, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 7938}, //  9 ER
    {{550, 1260, 2470, 4300, 4800}, { 80,  50, 140, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 5292}, // 10 AX
    {{480, 1720, 2520, 4300, 4800}, { 70, 100, 200, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 6174}, // 11 EY
    {{330, 2200, 2600, 4300, 4800}, { 70, 100, 200, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 2425}, // 12 EY(2)
    {{690, 1350, 2600, 4300, 4800}, {100, 120, 200, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 4410}, // 13 AY
    {{400, 2080, 2300, 4300, 4800}, {100, 120, 200, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 2425}, // 14 AY(2)
    {{550,  960, 2400, 4300, 4800}, { 80, 120, 160, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 6615}, // 15 OY
    {{360, 1820, 2450, 4300, 4800}, { 80, 120, 160, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 2646}, // 16 OY(2)
    {{640, 1230, 2550, 4300, 4800}, { 80,  70, 110, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 11466}, // 17 AW
    {{420,  940, 2350, 4300, 4800}, { 80,  70, 110, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 11466}, // 18 AW(2)
    {{540, 1100, 2300, 4300, 4800}, { 80,  70,  70, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 10054}, // 19 OW
    {{450,  900, 2300, 4300, 4800}, { 80,  70,  70, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 3528}, // 20 OW(2)
    {{350, 1250, 2200, 4300, 4800}, { 65, 110, 140, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 9261}, // 21 UW
    {{320,  900, 2200, 4300, 4800}, { 80,  70,  70, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 3087}, // 22 UW(2)
    {{330, 1060, 1380, 4300, 4800}, { 70, 100, 120, 400,  -1}, 1.0f, 1.0f, 0.3f, 0, 5292}, // 23 R
    {{450,  800, 2850, 4300, 4800}, { 65,  60,  80, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 7056}, // 24 L
    {{330,  600, 2100, 4300, 4800}, {150,  60, 600, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 5292}, // 25 W
    {{330,  600, 2100, 4300, 4800}, {150,  60,  60, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 3087}, // 26 WH
    {{300, 2000, 2400, 4300, 4800}, { 40, 250, 500, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 3528}, // 27 Y
    {{300, 1050, 3000, 4300, 4800}, { 80, 220,  40, 400,  -1}, 4.0f, 1.0f, 1.0f, 0, 7497}, // 28 M
    {{250, 1700, 2300, 4300, 4800}, { 98, 200,  80, 400,  -1}, 4.0f, 0.0f, 1.0f, 0, 7497}, // 29 N
    {{480, 1600, 2050, 4300, 4800}, {160, 150, 100, 400,  -1}, 4.0f, 0.0f, 1.0f, 0, 4189}, // 30 NG
    {{200,  900, 2100, 4300, 4800}, { 65,  90, 125, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 1764}, // 31 B
    {{230, 2000, 2900, 4600, 4800}, { 95, 430, 186, 225,  -1}, 1.0f, 1.0f, 1.0f, 308, 3969}, // 32 D
    {{250, 1600, 1900, 4600, 4800}, { 70, 145, 190, 400,  -1}, 1.0f, 1.0f, 1.0f, 882, 4410}, // 33 G
    {{200, 1700, 2400, 4300, 4800}, { 50, 110, 270, 400,  -1}, 1.0f, 1.0f, 1.0f, 441, 3087}, // 34 J
    {{350, 1400, 4700, 4300, 4800}, { 70,  10, 190, 400,  -1}, 1.0f, 1.0f, 1.0f, 0, 3307}, // 35 Z
    {{300, 1650, 2400, 4300, 4800}, {220, 140, 250, 400,  -1}, 0.1f, 1.0f, 1.0f, 0, 3087}, // 36 ZH
    {{300, 1130, 2100, 4300, 4800}, { 55,  95, 125, 400, 230}, 0.1f, 1.0f, 1.0f, 0, 2646}, // 37 V
    {{300, 1150, 2700, 4300, 4800}, { 60,  95, 185, 400,  -1}, 0.1f, 1.0f, 1.0f, 0, 2205}, // 38 DH
    {{400, 1500, 2500, 4000, 4800}, { -1, 600, 300, 500, 300}, 0.0f, 1.0f, 1.0f, 0, 4410}, // 39 S
    {{400, 1650, 2400, 4300, 4800}, {200, 110, 280, 400,  -1}, 0.0f, 8.0f, 1.0f, 0, 4630}, // 40 SH
    {{400, 1130, 2100, 4300, 4800}, {225, 120, 175, 400,  -1}, 0.0f, 6.0f, 1.0f, 0, 4410}, // 41 F
    {{400, 1400, 2700, 4300, 4800}, {200,  95, 220, 400,  -1}, 0.0f, 6.0f, 1.0f, 0, 3969}, // 42 TH
    {{300, 2400, 3500, 4700, 4800}, { 60, 380, 425, 352,  -1}, 0.0f, 0.3f, 1.0f, 441, 1764}, // 43 P
    {{300, 1400, 2700, 4300, 4800}, {300, 180, 220, 400,  -1}, 0.0f, 8.0f, 1.0f, 2205, 4851}, // 44 T
    {{250, 2300, 3100, 4100, 4800}, { 52,  88, 600, 350,  -1}, 0.0f, 3.0f, 1.0f, 1323, 2646}, // 45 K
    {{300, 1700, 2400, 4300, 4800}, {200, 110, 270, 400,  -1}, 0.0f, 6.0f, 1.0f, 661, 3969}, // 46 CH
    {{450, 1450, 2450, 4300, 4800}, {300, 160, 300, 400,  -1}, 0.0f, 6.0f, 1.0f, 0, 3528}, // 47 H
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 1.0f, 1.0f, 1.0f, 0, 0}, // 48 AXL
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 1.0f, 1.0f, 1.0f, 0, 0}, // 49 AXM
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 1.0f, 1.0f, 1.0f, 0, 0}, // 50 AXN
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 0.0f, 0.1f, 0.0f, 0, 882}, // 51 Q
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 1.0f, 1.0f, 1.0f, 0, 0}, // 52 YX
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 1.0f, 1.0f, 1.0f, 0, 0}, // 53 WX
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 1.0f, 1.0f, 1.0f, 0, 0}, // 54 RX
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 1.0f, 1.0f, 1.0f, 0, 0}, // 55 LX
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 1.0f, 1.0f, 1.0f, 0, 0}, // 56 HX
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 1.0f, 1.0f, 1.0f, 0, 0}, // 57 DX
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 1.0f, 1.0f, 1.0f, 0, 0}, // 58 UL
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 1.0f, 1.0f, 1.0f, 0, 0}, // 59 IN
    {{  0,    0,    0,    0,    0}, {  0,   0,   0,   0,   0}, 1.0f, 1.0f, 1.0f, 0, 0}, // 60 *
}};

// Checks the inventory's invariants, once a process (safe from any thread); the tables
// themselves are constant data.
void phoneInit();

// Index of the entry called name, or -1. One trailing stress digit 0..5 is ignored; the
// second halves of diphthongs are never found by name.
int32_t phoneLookup(std::string_view name);

// The one reader of phoneme strings ("HAH0LOW1"), shared by the pronunciation, the lyric
// assembly and the span builder: the length of the token at the start of text, read
// greedily three, two, then one character at a time (a trailing stress digit included);
// 0 when none is found. index receives the phoneme's index (-1 when none).
int readPhonemeToken(std::string_view text, int32_t& index);

}  // namespace varnelo
