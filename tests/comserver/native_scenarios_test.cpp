// The server's scenarios over the stand-in platform.
#include "native_fixture.h"

namespace reductcom_test {
namespace {

class NativeScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(NativeScenario, Passes) {
    {
        NativeDriver driver;
        GetParam().run(driver);
    }
    EXPECT_EQ(standin::openKeyHandles(), 0) << "registry keys left open";
    EXPECT_EQ(standin::openFindHandles(), 0) << "file searches left open";
}

INSTANTIATE_TEST_SUITE_P(Server, NativeScenario, ::testing::ValuesIn(SERVER_SCENARIOS),
                         scenarioName);

}  // namespace
}  // namespace reductcom_test
