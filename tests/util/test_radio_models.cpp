// The per-model facts that the configuration window, the settings store and
// the bands panel read from the model table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/radio_types.hpp"

namespace velmora {
namespace {

TEST(ModelTable, FactoryBaudRateAndVhfPerModel) {
    struct Case {
        RadioModel model;
        const char* short_name;
        uint32_t baud;
        bool vhf;
    };
    const Case cases[] = {
        {RadioModel::Ic7300, "IC-7300", 115200, false},
        {RadioModel::Ic705, "IC-705", 115200, true},
        {RadioModel::Ic9700, "IC-9700", 115200, true},
        {RadioModel::Ic7100, "IC-7100", 19200, true},
        {RadioModel::Ic7610, "IC-7610", 115200, false},
    };
    ASSERT_EQ(std::size(cases), kModels.size());
    for (const Case& c : cases) {
        const ModelInfo& m = model_info(c.model);
        EXPECT_EQ(m.short_name, c.short_name);
        EXPECT_EQ(m.default_baud_rate, c.baud) << c.short_name;
        EXPECT_EQ(m.reaches_vhf, c.vhf) << c.short_name;
        EXPECT_EQ(model_from_short_name(c.short_name), c.model);
    }
}

}  // namespace
}  // namespace velmora
