#pragma once
// The closing hymn as one music text: what the sound benchmarks play.

#include <cstdint>

namespace bench {

constexpr const char* kHymn =
    "MB L4 T160 O3"
    "D    DD<A8B8>C# D8C#8<BA.>D C#<BAB8A8 G8F#8ED."
    ">D   DD<A8B8>C# D8C#8<BA.>D C#<BAB8AF G8F#8ED."
    "D    ABAG#      A2.D        AAB>C     D2.C#     DC#<BB"
    "A2.B BAB8A8G    F#2.>D      C#<BAB8A8 G8F#8ED2. P2>";

}  // namespace bench
