// The Spin model of the one-time initialization (tests/model/init_once.pml) keeps a copy of
// the word's states, since Spin reads no C++: if the header and the model differ, the model
// checks a protocol the code no longer runs.

#include <platform/init_once_state.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace state = platform::init_once;

// The model's `#define NAME number` lines, each name with every value it is given.
std::multimap<std::string, unsigned long> ModelNumbers(const char *path)
{
    std::multimap<std::string, unsigned long> numbers;
    std::ifstream model(path);
    std::string line;
    while (std::getline(model, line)) {
        std::istringstream words(line);
        std::string directive;
        std::string name;
        std::string value;
        std::string rest;
        if (!(words >> directive >> name >> value) || directive != "#define" || words >> rest) {
            continue;
        }
        bool digits = true;
        for (const char c : value) {
            digits = digits && std::isdigit(static_cast<unsigned char>(c)) != 0;
        }
        if (digits) {
            numbers.emplace(name, std::stoul(value));
        }
    }
    return numbers;
}

TEST(InitOnceModel, KeepsTheHeadersStates)
{
    const auto numbers = ModelNumbers(SHARED_EVENT_INIT_ONCE_MODEL);
    ASSERT_FALSE(numbers.empty()) << "no #define read from " << SHARED_EVENT_INIT_ONCE_MODEL;
    const struct {
        const char *model;
        ULONG_PTR header;
    } states[] = {
        {"STATE_MASK", state::kStateMask},    {"FRESH", state::kFresh},
        {"RUNNING", state::kRunning},         {"RUNNING_WITH_WAITERS", state::kRunningWithWaiters},
        {"INITIALIZED", state::kInitialized},
    };
    for (const auto &s : states) {
        ASSERT_EQ(numbers.count(s.model), 1U) << s.model << ": defined once in the model";
        EXPECT_EQ(numbers.find(s.model)->second, s.header) << s.model;
    }
}

}  // namespace
