// Whole methanol runs pinned to the last bit: work on the solvers' speed must
// not move any result. The key outputs are pinned at every hour as hex-float
// literals (a mismatch names the hour and the value it found); a digest of the
// time and every state at every output point catches any other difference.
#include "MethanolRunFixture.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kHours = 25;
constexpr size_t kOutputsPerHour = 10; // output every 0.1 h
const char* const kPinnedOutputs[] = {"cvb", "cl", "amet", "massbal"};
constexpr size_t kNumPinned = std::size(kPinnedOutputs);
// The model's 34 states are variables 2 to 35.
constexpr uint32_t kFirstState = 2;
constexpr uint32_t kLastState = 35;

using HourRow = std::array<const char*, kNumPinned>;

struct PinnedRun {
    const char* name;
    int32_t ialg;
    double dose;
    uint64_t digest;
    std::array<HourRow, kHours> hours;
};

std::string Hex(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// FNV-1a over the bits of the values.
class Digest {
public:
    void Add(double value) {
        unsigned char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        for (unsigned char byte : bytes)
            m_hash = (m_hash ^ byte) * 0x100000001b3ULL;
    }
    uint64_t Value() const { return m_hash; }

private:
    uint64_t m_hash = 0xcbf29ce484222325ULL;
};

// What the run shows at each output tick. One recorder at a time: the tick
// callback has only a number to find it by.
class OutputRecorder {
public:
    explicit OutputRecorder(uint32_t index) : m_index(index) {
        s_current = this;
        for (size_t k = 0; k < kNumPinned; ++k)
            m_pinned[k] = TarnGetSymbolIndex(kPinnedOutputs[k]);
        m_time = TarnGetSymbolIndex("t");
        TarnAddTickCallbackFunction(index, kUserData, &OnTick);
    }
    ~OutputRecorder() {
        TarnRemoveTickCallbackFunction(m_index, kUserData, &OnTick);
        s_current = nullptr;
    }
    OutputRecorder(const OutputRecorder&) = delete;
    OutputRecorder& operator=(const OutputRecorder&) = delete;

    const std::vector<std::array<double, kNumPinned>>& Rows() const { return m_rows; }
    uint64_t DigestValue() const { return m_digest.Value(); }

private:
    static constexpr uint32_t kUserData = 0x7200;

    static void OnTick(uint32_t index, uint32_t, TarnTickType type) {
        if (type == TickOutput)
            s_current->Record(index);
    }

    void Record(uint32_t index) {
        std::array<double, kNumPinned> row{};
        for (size_t k = 0; k < kNumPinned; ++k)
            row[k] = TarnGetDouble(index, m_pinned[k]);
        m_rows.push_back(row);
        m_digest.Add(TarnGetDouble(index, m_time));
        for (uint32_t var = kFirstState; var <= kLastState; ++var)
            m_digest.Add(TarnGetDouble(index, var));
    }

    static inline OutputRecorder* s_current = nullptr;
    uint32_t m_index;
    uint32_t m_pinned[kNumPinned] = {};
    uint32_t m_time = 0;
    std::vector<std::array<double, kNumPinned>> m_rows;
    Digest m_digest;
};

// clang-format off
const PinnedRun kPinnedRuns[] = {
    {"GearDefault", 2, 0, 0x60ebb265c341d7e5ULL,
     {{{"0x1.999999999999ap+0", "0x1.c39aced14ba8p+0", "0x0p+0", "-0x1.8fffffffcd574p+6"},
       {"0x1.999999999998ep+0", "0x1.c39aced14ba74p+0", "0x1.30cf0c3da88a1p-4", "-0x1.8ffffffff0551p+6"},
       {"0x1.999999999998dp+0", "0x1.c39aced14ba74p+0", "0x1.30cf0c3da889ep-3", "-0x1.8ffffffff6bbap+6"},
       {"0x1.999999999998ep+0", "0x1.c39aced14ba74p+0", "0x1.c936925c7ccecp-3", "-0x1.8ffffffff96bdp+6"},
       {"0x1.9999999999993p+0", "0x1.c39aced14ba7ap+0", "0x1.30cf0c3da889dp-2", "-0x1.8ffffffffae67p+6"},
       {"0x1.999999999998bp+0", "0x1.c39aced14ba72p+0", "0x1.7d02cf4d12ac7p-2", "-0x1.8ffffffffbd62p+6"},
       {"0x1.999999999998dp+0", "0x1.c39aced14ba73p+0", "0x1.c936925c7ccedp-2", "-0x1.8ffffffffc7b7p+6"},
       {"0x1.999999999998dp+0", "0x1.c39aced14ba73p+0", "0x1.0ab52ab5f378ap-1", "-0x1.8ffffffffcf46p+6"},
       {"0x1.9999999999986p+0", "0x1.c39aced14ba6dp+0", "0x1.30cf0c3da889ep-1", "-0x1.8ffffffffd50ap+6"},
       {"0x1.999999999998cp+0", "0x1.c39aced14ba73p+0", "0x1.56e8edc55d9b4p-1", "-0x1.8ffffffffd997p+6"},
       {"0x1.999999999998bp+0", "0x1.c39aced14ba73p+0", "0x1.7d02cf4d12acap-1", "-0x1.8ffffffffdd43p+6"},
       {"0x1.999999999999p+0", "0x1.c39aced14ba77p+0", "0x1.a31cb0d4c7bep-1", "-0x1.8ffffffffe04cp+6"},
       {"0x1.999999999998cp+0", "0x1.c39aced14ba73p+0", "0x1.c936925c7ccf6p-1", "-0x1.8ffffffffe2d8p+6"},
       {"0x1.9999999999988p+0", "0x1.c39aced14ba7p+0", "0x1.ef5073e431e0cp-1", "-0x1.8ffffffffe503p+6"},
       {"0x1.999999999999p+0", "0x1.c39aced14ba77p+0", "0x1.0ab52ab5f379p+0", "-0x1.8ffffffffe6e1p+6"},
       {"0x1.9999999999988p+0", "0x1.c39aced14ba71p+0", "0x1.1dc21b79ce01ap+0", "-0x1.8ffffffffe881p+6"},
       {"0x1.999999999998bp+0", "0x1.c39aced14ba72p+0", "0x1.30cf0c3da88a4p+0", "-0x1.8ffffffffe9efp+6"},
       {"0x1.999999999998ep+0", "0x1.c39aced14ba74p+0", "0x1.43dbfd018312ap+0", "-0x1.8ffffffffeb33p+6"},
       {"0x1.9999999999984p+0", "0x1.c39aced14ba6bp+0", "0x1.56e8edc55d9bp+0", "-0x1.8ffffffffec53p+6"},
       {"0x1.999999999998dp+0", "0x1.c39aced14ba74p+0", "0x1.69f5de8938236p+0", "-0x1.8ffffffffed56p+6"},
       {"0x1.999999999998dp+0", "0x1.c39aced14ba74p+0", "0x1.7d02cf4d12abcp+0", "-0x1.8ffffffffee3fp+6"},
       {"0x1.9999999999991p+0", "0x1.c39aced14ba78p+0", "0x1.900fc010ed342p+0", "-0x1.8ffffffffef14p+6"},
       {"0x1.9999999999988p+0", "0x1.c39aced14ba7p+0", "0x1.a31cb0d4c7bc8p+0", "-0x1.8ffffffffefd4p+6"},
       {"0x1.9999999999989p+0", "0x1.c39aced14ba71p+0", "0x1.b629a198a244ep+0", "-0x1.8fffffffff085p+6"},
       {"0x1.999999999998ep+0", "0x1.c39aced14ba75p+0", "0x1.c936925c7ccd4p+0", "-0x1.8fffffffff127p+6"}}}},
    {"GearOralDose", 2, 100, 0x309c4b60666bc6f0ULL,
     {{{"0x1.999999999999ap+0", "0x1.c39aced14ba8p+0", "0x0p+0", "-0x1.1e275f52e251ap+0"},
       {"0x1.0c38b9aab3e31p+6", "0x1.15b6ce89535f5p+6", "0x1.6c54a9b382405p+0", "-0x1.c359dce89d9d4p+1"},
       {"0x1.75aa04a7ac0a4p+4", "0x1.76f4540c2057dp+4", "0x1.35000a447a3b3p+1", "-0x1.747b9417fa646p+2"},
       {"0x1.9f599e3d21c35p+2", "0x1.a206657ce4a6fp+2", "0x1.6dc1bc1b79006p+1", "-0x1.003c431b6c661p+3"},
       {"0x1.59c3b11c01949p+1", "0x1.6e4871cf9bd0cp+1", "0x1.835330c304c89p+1", "-0x1.430d51c83d18cp+3"},
       {"0x1.01b01f44dd5a8p+1", "0x1.19642f76ee7dep+1", "0x1.90539efb2f23bp+1", "-0x1.82e71eb0ba28p+3"},
       {"0x1.e09b3d6886cbbp+0", "0x1.084b3cc1ddfa4p+1", "0x1.9bacde136d96dp+1", "-0x1.bffb1e5520bcp+3"},
       {"0x1.d5b43586a9634p+0", "0x1.02a82ef34b959p+1", "0x1.a6a1d5f96afefp+1", "-0x1.fa769108a2964p+3"},
       {"0x1.cf4f7703f1dbbp+0", "0x1.fe5f6f3e4aea1p+0", "0x1.b16a78c8ed486p+1", "-0x1.19417974958e8p+4"},
       {"0x1.ca25e523aacaep+0", "0x1.f8c4ce0ff6efep+0", "0x1.bc12c76aac919p+1", "-0x1.34232f12b2d76p+4"},
       {"0x1.c5684285ae442p+0", "0x1.f3954654042b4p+0", "0x1.c69faeb0d425dp+1", "-0x1.4df1f0bda18dfp+4"},
       {"0x1.c14e97726c1e9p+0", "0x1.ef093dd391f46p+0", "0x1.d113155bacbe1p+1", "-0x1.66bde64635d7bp+4"},
       {"0x1.bd838a1e00ecfp+0", "0x1.eaf27fab6e36bp+0", "0x1.db7034b04d07bp+1", "-0x1.7e95f9b3414d7p+4"},
       {"0x1.ba0c3c16e354dp+0", "0x1.e7120ce2ff35ep+0", "0x1.e5b8f09e409d3p+1", "-0x1.9587f5342ecfap+4"},
       {"0x1.b70a6118e0e63p+0", "0x1.e3cce14c68ad6p+0", "0x1.efeee20d066d7p+1", "-0x1.aba09dc0ad581p+4"},
       {"0x1.b430426f19d19p+0", "0x1.e0bdf55f18d46p+0", "0x1.fa14802715713p+1", "-0x1.c0ebcad19a1c6p+4"},
       {"0x1.b1b6688af331cp+0", "0x1.de0d8b05c50ebp+0", "0x1.021556555f179p+2", "-0x1.d5747b8fe9c5ep+4"},
       {"0x1.af6d551281156p+0", "0x1.db8ab8b349ad7p+0", "0x1.0719a3f1117p+2", "-0x1.e944e9c94f68fp+4"},
       {"0x1.ad52e99142cbbp+0", "0x1.d9297ff3fd81fp+0", "0x1.0c17c79a56edap+2", "-0x1.fc669aef62d51p+4"},
       {"0x1.ab61fd5e91759p+0", "0x1.d7072eb8e903fp+0", "0x1.1110626bd6ff2p+2", "-0x1.077137ae5bc3bp+5"},
       {"0x1.a9b11c657bed2p+0", "0x1.d52c4fd5d5e0bp+0", "0x1.1603d0d211a7cp+2", "-0x1.10605809b5443p+5"},
       {"0x1.a831ee570ac37p+0", "0x1.d38c5c07aa344p+0", "0x1.1af2a01196771p+2", "-0x1.19048d90f693dp+5"},
       {"0x1.a6b5ad944b993p+0", "0x1.d200a615daaa9p+0", "0x1.1fdd7bc4ad57ep+2", "-0x1.2161776a86828p+5"},
       {"0x1.a575561986d19p+0", "0x1.d08ee6c8e6cap+0", "0x1.24c469d9c9a17p+2", "-0x1.297a79eca38dap+5"},
       {"0x1.a452bfad86d66p+0", "0x1.cf6c9f77907d3p+0", "0x1.29a7fdad781b9p+2", "-0x1.3152c334995b3p+5"}}}},
    {"OdepackOralDose", 14, 100, 0x5ac510d90f0a5e43ULL,
     {{{"0x1.999999999999ap+0", "0x1.c39aced14ba8p+0", "0x0p+0", "-0x1.1e275f52e251ap+0"},
       {"0x1.0c31401307924p+6", "0x1.15aaf7da969a8p+6", "0x1.6c66fb7e0e0a2p+0", "-0x1.c359dd7c6aad2p+1"},
       {"0x1.757675eb3cafbp+4", "0x1.76bd30cfa44d5p+4", "0x1.3509e15c5e789p+1", "-0x1.747b94602c6c7p+2"},
       {"0x1.a0a48a5eb35b1p+2", "0x1.a31d013f47788p+2", "0x1.6db469c4c5c29p+1", "-0x1.003c433ae2a25p+3"},
       {"0x1.5b1a72531086fp+1", "0x1.6f8753cf2e247p+1", "0x1.834c0b2d50d91p+1", "-0x1.430d51e4634eap+3"},
       {"0x1.0059ff20221dfp+1", "0x1.181bcd7a48dedp+1", "0x1.905b056990051p+1", "-0x1.82e71ecd948a7p+3"},
       {"0x1.dec2e532bd79bp+0", "0x1.06d196fedfd26p+1", "0x1.9bb197281cd4p+1", "-0x1.bffb1e71e3937p+3"},
       {"0x1.d5da51f7193cbp+0", "0x1.02cb20b7ada11p+1", "0x1.a6a199fb6d65p+1", "-0x1.fa769124e066p+3"},
       {"0x1.cff2686752786p+0", "0x1.fef7ae819185fp+0", "0x1.b168cf9cf4bdcp+1", "-0x1.194179826458fp+4"},
       {"0x1.ca75d037a4f61p+0", "0x1.f907b24f0d161p+0", "0x1.bc1270d1d16a9p+1", "-0x1.34232f2016d53p+4"},
       {"0x1.c58ea761fb7f6p+0", "0x1.f3b5b0d766e4dp+0", "0x1.c6a0665576a24p+1", "-0x1.4df1f0ca6a133p+4"},
       {"0x1.c137393f6b75ep+0", "0x1.eef881f6a5afdp+0", "0x1.d115a1d965314p+1", "-0x1.66bde65278419p+4"},
       {"0x1.bd4d3cb0e1d11p+0", "0x1.eab28ca25dfd1p+0", "0x1.db76203ae9261p+1", "-0x1.7e95f9bf059a3p+4"},
       {"0x1.b9e004e6ec19ap+0", "0x1.e6f158500eb3dp+0", "0x1.e5bffc2918096p+1", "-0x1.9587f53f7f7afp+4"},
       {"0x1.b6b4d5638fba9p+0", "0x1.e378fccf01d4ep+0", "0x1.eff95dcafd2dfp+1", "-0x1.aba09dcb9be79p+4"},
       {"0x1.b3dbcb1f0fd28p+0", "0x1.e059e94edef89p+0", "0x1.fa2094bd8fd3ep+1", "-0x1.c0ebcadc34532p+4"},
       {"0x1.b150cb873b131p+0", "0x1.dd901abb8fbacp+0", "0x1.021b93dd9a648p+2", "-0x1.d5747b9a36c1ap+4"},
       {"0x1.aefdd94019cf3p+0", "0x1.db05a64b5efdcp+0", "0x1.07214f5ca7002p+2", "-0x1.e944e9d347a42p+4"},
       {"0x1.acf255022cc6dp+0", "0x1.d8c911ca52175p+0", "0x1.0c1f50e79940bp+2", "-0x1.fc669af90d54ap+4"},
       {"0x1.ab1ab64053701p+0", "0x1.d6c4595b5b991p+0", "0x1.11174ccad8a5dp+2", "-0x1.077137b30de59p+5"},
       {"0x1.a975673033f9ep+0", "0x1.d4f6c5ae8cbebp+0", "0x1.1609b76701619p+2", "-0x1.1060580e452f9p+5"},
       {"0x1.a7f9cc2feee4ap+0", "0x1.d35749f961ebdp+0", "0x1.1af7824a81a2cp+2", "-0x1.19048d9563d99p+5"},
       {"0x1.a6a3754b9eb81p+0", "0x1.d1e0f5b299e59p+0", "0x1.1fe12ac631ca8p+2", "-0x1.2161776ed0bb4p+5"},
       {"0x1.a576c7dcb2e88p+0", "0x1.d0978cf30f372p+0", "0x1.24c637f98e7e5p+2", "-0x1.297a79f0ccceap+5"},
       {"0x1.a466beb7d0f2fp+0", "0x1.cf6da9b84118dp+0", "0x1.29a8166ca7509p+2", "-0x1.3152c338a134fp+5"}}}},
};
// clang-format on

void PrintTo(const PinnedRun& run, std::ostream* os) {
    *os << run.name;
}

std::string Name(const ::testing::TestParamInfo<PinnedRun>& info) {
    return info.param.name;
}

} // namespace

class PinnedRunTest : public MethanolRun, public ::testing::WithParamInterface<PinnedRun> {};

TEST_P(PinnedRunTest, ReproducesEveryOutputBitForBit) {
    const PinnedRun& pinned = GetParam();
    UseAlgorithm(pinned.ialg);
    GiveOralDose(pinned.dose);
    OutputRecorder recorder(index);
    TarnStartBlocking(index);
    ASSERT_EQ(Count(ExecError), 0);
    ASSERT_DOUBLE_EQ(Get("t"), 24.0);

    // An output at the start of every interval and one at the end of the run.
    const auto& rows = recorder.Rows();
    ASSERT_EQ(rows.size(), (kHours - 1) * kOutputsPerHour + 1);
    for (size_t hour = 0; hour < kHours; ++hour) {
        for (size_t k = 0; k < kNumPinned; ++k)
            EXPECT_EQ(Hex(rows[hour * kOutputsPerHour][k]), pinned.hours[hour][k])
                << kPinnedOutputs[k] << " at " << hour << " h";
    }
    EXPECT_EQ(recorder.DigestValue(), pinned.digest);
}

INSTANTIATE_TEST_SUITE_P(MethanolRuns, PinnedRunTest, ::testing::ValuesIn(kPinnedRuns), Name);
