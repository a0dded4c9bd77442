// Whole methanol runs pinned to the last bit: work on the solvers' speed must
// not move any result. The key outputs are pinned at every hour as hex-float
// literals (a mismatch names the hour and the value it found); a digest of the
// time and every state at every output point catches any other difference.
#include "MethanolRunFixture.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Rows for hours 0 through 24 inclusive give 25 pinned rows per run.
constexpr size_t kHours = 25;
// Row hour * kOutputsPerHour of the recording is the output at that hour: hour 3 is row 30, and
// hour 24 is row 240.
constexpr size_t kOutputsPerHour = 10; // output every 0.1 h
// This is the column order of every HourRow string in kPinnedRuns, so reordering this list breaks
// every table.
const char* const kPinnedOutputs[] = {"cvb", "cl", "amet", "massbal"};
constexpr size_t kNumPinned = std::size(kPinnedOutputs);
// The model's 34 states are variables 2 to 35.
constexpr uint32_t kFirstState = 2;
// kLastState - kFirstState + 1 = 34 states, each hashed together with the time at every output.
constexpr uint32_t kLastState = 35;

using HourRow = std::array<const char*, kNumPinned>;

// One pinned run. ialg is passed to UseAlgorithm and dose to GiveOralDose. digest is the FNV-1a
// value expected after every output of the run has been added. hours holds, for each hour, the %a
// text of each pinned output in kPinnedOutputs order.
struct PinnedRun {
    const char* name;
    int32_t ialg;
    double dose;
    uint64_t digest;
    std::array<HourRow, kHours> hours;
};

// %a prints the exact binary value as a hexadecimal float, so comparing these strings demands bit
// equality, which EXPECT_DOUBLE_EQ's few-ULP tolerance would not. A mismatch then shows the found
// value in the same form as the table. 32 characters hold any double printed this way; the
// longest, such as -0x1.fffffffffffffp+1023, needs 24 plus the terminator.
std::string Hex(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// FNV-1a over the bits of the values.
class Digest {
public:
    // Each byte of the double's representation is XORed in and then multiplied by the 64-bit FNV
    // prime, in the host's byte order. Because every step depends on the last, the same values
    // added in another order give another digest, and 0.0 and -0.0 hash differently.
    void Add(double value) {
        unsigned char bytes[sizeof value];
        // memcpy copies the object representation, which is the defined way to read a double's
        // bytes.
        std::memcpy(bytes, &value, sizeof value);
        for (unsigned char byte : bytes)
            m_hash = (m_hash ^ byte) * 0x100000001b3ULL;
    }
    uint64_t Value() const { return m_hash; }

private:
    // Starts from the 64-bit FNV offset basis, so a recording with no outputs reports this value
    // as its digest.
    uint64_t m_hash = 0xcbf29ce484222325ULL;
};

// What the run shows at each output tick. One recorder at a time: the tick
// callback has only a number to find it by.
class OutputRecorder {
public:
    // Symbol indices are looked up once here rather than on every tick. s_current is set before
    // the callback is registered, so the first tick of the run finds this recorder.
    explicit OutputRecorder(uint32_t index) : m_index(index) {
        s_current = this;
        for (size_t k = 0; k < kNumPinned; ++k)
            m_pinned[k] = TarnGetSymbolIndex(kPinnedOutputs[k]);
        m_time = TarnGetSymbolIndex("t");
        TarnAddTickCallbackFunction(index, kUserData, &OnTick);
    }
    // Removal uses the same index, user value and function as registration, and s_current is
    // cleared only after the callback is removed.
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

    // Only output ticks are recorded; other tick types leave both the rows and the digest
    // untouched.
    static void OnTick(uint32_t index, uint32_t, TarnTickType type) {
        if (type == TickOutput)
            s_current->Record(index);
    }

    // Each output adds one row of the pinned outputs and 35 values to the digest: the time, then
    // variables 2 to 35 in order. Over 241 outputs the digest covers 241 * 35 = 8435 values.
    void Record(uint32_t index) {
        std::array<double, kNumPinned> row{};
        for (size_t k = 0; k < kNumPinned; ++k)
            row[k] = TarnGetDouble(index, m_pinned[k]);
        // m_rows keeps the order of the outputs, which the test's hour * kOutputsPerHour indexing
        // relies on.
        m_rows.push_back(row);
        m_digest.Add(TarnGetDouble(index, m_time));
        for (uint32_t var = kFirstState; var <= kLastState; ++var)
            m_digest.Add(TarnGetDouble(index, var));
    }

    // The single recorder that the static callback writes to; it is found through this pointer
    // because the callback receives only numbers.
    static inline OutputRecorder* s_current = nullptr;
    uint32_t m_index;
    uint32_t m_pinned[kNumPinned] = {};
    uint32_t m_time = 0;
    std::vector<std::array<double, kNumPinned>> m_rows;
    Digest m_digest;
};

// clang-format off
const PinnedRun kPinnedRuns[] = {
    {"GearDefault", 2, 0, 0xbd7ef5353ac0c8aULL,
     {{{"0x1.999999999999ap+0", "0x1.c39aced14ba8p+0", "0x0p+0", "-0x1.8fffffffcd574p+6"},
       {"0x1.999999999998ep+0", "0x1.c39aced14ba74p+0", "0x1.30cf0c3da88a1p-4", "-0x1.8ffffffff0551p+6"},
       {"0x1.999999999998dp+0", "0x1.c39aced14ba74p+0", "0x1.30cf0c3da889ep-3", "-0x1.8ffffffff6bbap+6"},
       {"0x1.999999999998ep+0", "0x1.c39aced14ba74p+0", "0x1.c936925c7ccecp-3", "-0x1.8ffffffff96bdp+6"},
       {"0x1.9999999999993p+0", "0x1.c39aced14ba7ap+0", "0x1.30cf0c3da889dp-2", "-0x1.8ffffffffae67p+6"},
       {"0x1.999999999998bp+0", "0x1.c39aced14ba72p+0", "0x1.7d02cf4d12ac7p-2", "-0x1.8ffffffffbd62p+6"},
       {"0x1.999999999998dp+0", "0x1.c39aced14ba73p+0", "0x1.c936925c7ccedp-2", "-0x1.8ffffffffc7b7p+6"},
       {"0x1.999999999998bp+0", "0x1.c39aced14ba72p+0", "0x1.0ab52ab5f378ap-1", "-0x1.8ffffffffcf46p+6"},
       {"0x1.9999999999989p+0", "0x1.c39aced14ba7p+0", "0x1.30cf0c3da889ep-1", "-0x1.8ffffffffd50ap+6"},
       {"0x1.999999999998ep+0", "0x1.c39aced14ba74p+0", "0x1.56e8edc55d9b4p-1", "-0x1.8ffffffffd997p+6"},
       {"0x1.999999999998cp+0", "0x1.c39aced14ba73p+0", "0x1.7d02cf4d12acap-1", "-0x1.8ffffffffdd43p+6"},
       {"0x1.999999999998bp+0", "0x1.c39aced14ba71p+0", "0x1.a31cb0d4c7bep-1", "-0x1.8ffffffffe04cp+6"},
       {"0x1.9999999999986p+0", "0x1.c39aced14ba6ep+0", "0x1.c936925c7ccf6p-1", "-0x1.8ffffffffe2d8p+6"},
       {"0x1.999999999998dp+0", "0x1.c39aced14ba73p+0", "0x1.ef5073e431e0cp-1", "-0x1.8ffffffffe503p+6"},
       {"0x1.999999999998cp+0", "0x1.c39aced14ba72p+0", "0x1.0ab52ab5f379p+0", "-0x1.8ffffffffe6e1p+6"},
       {"0x1.9999999999986p+0", "0x1.c39aced14ba6dp+0", "0x1.1dc21b79ce01ap+0", "-0x1.8ffffffffe881p+6"},
       {"0x1.9999999999987p+0", "0x1.c39aced14ba6dp+0", "0x1.30cf0c3da88a4p+0", "-0x1.8ffffffffe9efp+6"},
       {"0x1.9999999999989p+0", "0x1.c39aced14ba71p+0", "0x1.43dbfd018312ap+0", "-0x1.8ffffffffeb33p+6"},
       {"0x1.9999999999988p+0", "0x1.c39aced14ba6ep+0", "0x1.56e8edc55d9bp+0", "-0x1.8ffffffffec53p+6"},
       {"0x1.999999999998dp+0", "0x1.c39aced14ba73p+0", "0x1.69f5de8938236p+0", "-0x1.8ffffffffed56p+6"},
       {"0x1.999999999998dp+0", "0x1.c39aced14ba74p+0", "0x1.7d02cf4d12abcp+0", "-0x1.8ffffffffee3fp+6"},
       {"0x1.999999999998bp+0", "0x1.c39aced14ba71p+0", "0x1.900fc010ed342p+0", "-0x1.8ffffffffef14p+6"},
       {"0x1.9999999999989p+0", "0x1.c39aced14ba7p+0", "0x1.a31cb0d4c7bc8p+0", "-0x1.8ffffffffefd4p+6"},
       {"0x1.999999999998ap+0", "0x1.c39aced14ba71p+0", "0x1.b629a198a244ep+0", "-0x1.8fffffffff085p+6"},
       {"0x1.999999999998bp+0", "0x1.c39aced14ba72p+0", "0x1.c936925c7ccd4p+0", "-0x1.8fffffffff127p+6"}}}},
    {"GearOralDose", 2, 100, 0xf57345b6976f7238ULL,
     {{{"0x1.999999999999ap+0", "0x1.c39aced14ba8p+0", "0x0p+0", "-0x1.1e275f52e251ap+0"},
       {"0x1.0c38b9aab3e31p+6", "0x1.15b6ce89535f5p+6", "0x1.6c54a9b382405p+0", "-0x1.c359dce89d9d4p+1"},
       {"0x1.75aa04a7ac0a4p+4", "0x1.76f4540c2057dp+4", "0x1.35000a447a3b3p+1", "-0x1.747b9417fa646p+2"},
       {"0x1.9f599e3d21c35p+2", "0x1.a206657ce4a6fp+2", "0x1.6dc1bc1b79006p+1", "-0x1.003c431b6c661p+3"},
       {"0x1.59c3b11c01949p+1", "0x1.6e4871cf9bd0cp+1", "0x1.835330c304c89p+1", "-0x1.430d51c83d18cp+3"},
       {"0x1.01b01f44dd5a8p+1", "0x1.19642f76ee7dep+1", "0x1.90539efb2f23bp+1", "-0x1.82e71eb0ba28p+3"},
       {"0x1.e09b3d6886cbbp+0", "0x1.084b3cc1ddfa4p+1", "0x1.9bacde136d96dp+1", "-0x1.bffb1e5520bcp+3"},
       {"0x1.d5d8debc3e43p+0", "0x1.02b5b2be899bfp+1", "0x1.a6a0654522ebbp+1", "-0x1.fa769108a2964p+3"},
       {"0x1.cf5b85d2cc399p+0", "0x1.fe6e28d453397p+0", "0x1.b16969c4b138ap+1", "-0x1.19417974958dap+4"},
       {"0x1.ca19dc13c2be7p+0", "0x1.f8b1e25243105p+0", "0x1.bc1211d2a5a5fp+1", "-0x1.34232f12b2d76p+4"},
       {"0x1.c572c58821737p+0", "0x1.f39acd411a35p+0", "0x1.c69ed3b070128p+1", "-0x1.4df1f0bda18e3p+4"},
       {"0x1.c141e824c071fp+0", "0x1.ef047e853b1afp+0", "0x1.d11292ebc3335p+1", "-0x1.66bde64635d7bp+4"},
       {"0x1.bd787d5df34fdp+0", "0x1.eadf51deb36dfp+0", "0x1.db6fba51d9a98p+1", "-0x1.7e95f9b3414d7p+4"},
       {"0x1.ba0c013f3e923p+0", "0x1.e71fdad2883a6p+0", "0x1.e5b8720e0a3d7p+1", "-0x1.9587f5342ecf5p+4"},
       {"0x1.b6f36a9ad148ep+0", "0x1.e3bc390f261edp+0", "0x1.efeeac75980a8p+1", "-0x1.aba09dc0ad574p+4"},
       {"0x1.b426a40fa6003p+0", "0x1.e0ab941c20de4p+0", "0x1.fa142c339f7b1p+1", "-0x1.c0ebcad19a1bdp+4"},
       {"0x1.b19e642eb8c2cp+0", "0x1.dde5f2397bdc2p+0", "0x1.0215447f8c584p+2", "-0x1.d5747b8fe9c5ap+4"},
       {"0x1.af5416cea10a2p+0", "0x1.db641ff7145ep+0", "0x1.071999dcdd65bp+2", "-0x1.e944e9c94f693p+4"},
       {"0x1.ad41cac9cc083p+0", "0x1.d91f9c4b2dcc6p+0", "0x1.0c17bd124a93dp+2", "-0x1.fc669aef62d48p+4"},
       {"0x1.ab6221ee5d581p+0", "0x1.d71287018600bp+0", "0x1.1110451c78d08p+2", "-0x1.077137ae5bc2ep+5"},
       {"0x1.a9b042995fd8cp+0", "0x1.d53790fb9bda5p+0", "0x1.1603ba97c1511p+2", "-0x1.10605809b543ap+5"},
       {"0x1.a827cac5c31fcp+0", "0x1.d389ee074d60dp+0", "0x1.1af2991ec8a1ep+2", "-0x1.19048d90f6933p+5"},
       {"0x1.a6c4c46632181p+0", "0x1.d205481f565d3p+0", "0x1.1fdd5087a7738p+2", "-0x1.2161776a8682p+5"},
       {"0x1.a5839ae72f064p+0", "0x1.d0a5b3efed551p+0", "0x1.24c44602d716ep+2", "-0x1.297a79eca38cdp+5"},
       {"0x1.a46111baf0548p+0", "0x1.cf67a67e21f7bp+0", "0x1.29a7d51ec4d0dp+2", "-0x1.3152c334995a4p+5"}}}},
    {"OdepackOralDose", 14, 100, 0xbc63bac3a3c9ce78ULL,
     {{{"0x1.999999999999ap+0", "0x1.c39aced14ba8p+0", "0x0p+0", "-0x1.1e275f52e251ap+0"},
       {"0x1.0c31401307924p+6", "0x1.15aaf7da969a8p+6", "0x1.6c66fb7e0e0a2p+0", "-0x1.c359dd7c6aad2p+1"},
       {"0x1.757675eb3cafbp+4", "0x1.76bd30cfa44d5p+4", "0x1.3509e15c5e789p+1", "-0x1.747b94602c6c7p+2"},
       {"0x1.a0a48a5eb35b1p+2", "0x1.a31d013f47788p+2", "0x1.6db469c4c5c29p+1", "-0x1.003c433ae2a25p+3"},
       {"0x1.5b1a72531086fp+1", "0x1.6f8753cf2e247p+1", "0x1.834c0b2d50d91p+1", "-0x1.430d51e4634eap+3"},
       {"0x1.0059ff20221dfp+1", "0x1.181bcd7a48dedp+1", "0x1.905b056990051p+1", "-0x1.82e71ecd948a7p+3"},
       {"0x1.decaa5d02ff54p+0", "0x1.070d5ab2140efp+1", "0x1.9bb190efbf9c8p+1", "-0x1.bffb1e71e1c3bp+3"},
       {"0x1.d61c51d00f2b4p+0", "0x1.02d897be13da5p+1", "0x1.a697a7a2e1587p+1", "-0x1.fa76912417091p+3"},
       {"0x1.cfb66e49c3778p+0", "0x1.fecef9803b904p+0", "0x1.b15986da74f9cp+1", "-0x1.19417981d396cp+4"},
       {"0x1.ca10d0035b1bp+0", "0x1.f8b177f60fcf6p+0", "0x1.bc059e47b0d8cp+1", "-0x1.34232f1f52798p+4"},
       {"0x1.c549be2c5af41p+0", "0x1.f37a0b05855d2p+0", "0x1.c6955f6b73e74p+1", "-0x1.4df1f0c9a9a76p+4"},
       {"0x1.c127a1ba7d184p+0", "0x1.eef0a17bbf41fp+0", "0x1.d10aec3b6abcp+1", "-0x1.66bde651b23f5p+4"},
       {"0x1.bd6c13fffc1d6p+0", "0x1.ead7214473b43p+0", "0x1.db6a16d250f4dp+1", "-0x1.7e95f9be4186dp+4"},
       {"0x1.ba26aa1cfd28ap+0", "0x1.e73c5e4a13bf4p+0", "0x1.e5b3759d56efep+1", "-0x1.9587f53eba618p+4"},
       {"0x1.b724c7317a3dbp+0", "0x1.e3ee551fd236ap+0", "0x1.efe9b4801edcap+1", "-0x1.aba09dcacf255p+4"},
       {"0x1.b45ca68af7be5p+0", "0x1.e0e26204856bdp+0", "0x1.fa0ee67e906c5p+1", "-0x1.c0ebcadb60dfep+4"},
       {"0x1.b1e356a1f6b83p+0", "0x1.de2bc5d66379ap+0", "0x1.021223f177dcap+2", "-0x1.d5747b9968fa6p+4"},
       {"0x1.af892fab32204p+0", "0x1.db9b1eee28b61p+0", "0x1.071679ce61464p+2", "-0x1.e944e9d29b5e2p+4"},
       {"0x1.ad724afb60e1cp+0", "0x1.d952c59700d1ap+0", "0x1.0c1447c083c8ep+2", "-0x1.fc669af878cdbp+4"},
       {"0x1.ab8ce1af52574p+0", "0x1.d7405d5d9cb32p+0", "0x1.110ca5b6186c9p+2", "-0x1.077137b2cb4b1p+5"},
       {"0x1.a9d3a980ae149p+0", "0x1.d55e219ecd242p+0", "0x1.16002c58520bbp+2", "-0x1.1060580e08512p+5"},
       {"0x1.a847434065709p+0", "0x1.d3acbd4330b4dp+0", "0x1.1aeef7b5cd107p+2", "-0x1.19048d952c583p+5"},
       {"0x1.a6e2a0ce8ec6ep+0", "0x1.d2264f7b376dcp+0", "0x1.1fd9cdd5a3b93p+2", "-0x1.2161776e9cbb2p+5"},
       {"0x1.a5a17afeb27edp+0", "0x1.d0c66ff5050fcp+0", "0x1.24c0f506d4542p+2", "-0x1.297a79f099ecfp+5"},
       {"0x1.a47fd8ebb3c03p+0", "0x1.cf88e7f34505bp+0", "0x1.29a4c73891083p+2", "-0x1.3152c3387094fp+5"}}}},
};
// clang-format on

void PrintTo(const PinnedRun& run, std::ostream* os) {
    *os << run.name;
}

// Each instance is named after its run, giving suffixes such as GearOralDose.
std::string Name(const ::testing::TestParamInfo<PinnedRun>& info) {
    return info.param.name;
}

} // namespace

// Fixture whose parameter is one PinnedRun; setup and teardown come unchanged from MethanolRun.
class PinnedRunTest : public MethanolRun, public ::testing::WithParamInterface<PinnedRun> {};

TEST_P(PinnedRunTest, ReproducesEveryOutputBitForBit) {
    const PinnedRun& pinned = GetParam();
    // Algorithm and dose are set, and the recorder registered, before the run starts, so the
    // output at t = 0 is already recorded under the pinned settings. GearDefault passes a dose of
    // 0.
    UseAlgorithm(pinned.ialg);
    GiveOralDose(pinned.dose);
    OutputRecorder recorder(index);
    TarnStartBlocking(index);
    // A run that reports an error would make every pinned comparison below meaningless, so the
    // test stops here.
    ASSERT_EQ(Count(ExecError), 0);
    ASSERT_DOUBLE_EQ(Get("t"), 24.0);

    // An output at the start of every interval and one at the end of the run.
    const auto& rows = recorder.Rows();
    // With an output every 0.1 h over 24 h there are (25 - 1) * 10 + 1 = 241 rows, the last at t =
    // 24.
    ASSERT_EQ(rows.size(), (kHours - 1) * kOutputsPerHour + 1);
    // Only every tenth row is compared as text; the rows in between are checked through the digest
    // alone.
    for (size_t hour = 0; hour < kHours; ++hour) {
        for (size_t k = 0; k < kNumPinned; ++k)
            EXPECT_EQ(Hex(rows[hour * kOutputsPerHour][k]), pinned.hours[hour][k])
                << kPinnedOutputs[k] << " at " << hour << " h";
    }
    // Catches a change in any state or in the time at any output, including the outputs the hourly
    // table skips. A mismatch says only that something moved, not where; the hourly rows above
    // narrow it down when they also fail.
    EXPECT_EQ(recorder.DigestValue(), pinned.digest);
}

// One test per entry of kPinnedRuns, each named by Name.
INSTANTIATE_TEST_SUITE_P(MethanolRuns, PinnedRunTest, ::testing::ValuesIn(kPinnedRuns), Name);
