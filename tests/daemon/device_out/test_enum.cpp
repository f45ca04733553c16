// Finding the devices on the simulated bus and creating them at free indexes:
// the acceptance rule (description, special and exclusive serial numbers),
// nodes without serial number, the same serial number twice, a freed index
// reused, more nodes than device slots, driver failures and a node without id.
#include "device_out_support.h"
#include "daemon_core_exit.h"
#include "exceptions.h"
#include "process_end_support.h"

using namespace devout;

namespace {

class Enumeration : public DeviceOutFixture {
protected:
    int devNum(const std::vector<std::string> &special = {}, const std::string &exclusive = "") {
        return DevFtdiUsbCom::getConnectedDevNum(special, exclusive);
    }

    std::vector<std::string> serNos(const std::string &exclusive = "") {
        std::vector<std::string> list;
        DevFtdiUsbCom::getConnectedSerialNoList(list, exclusive);
        return list;
    }

    void create(const std::vector<std::string> &special = {}, const std::string &exclusive = "") {
        DevEnum::createDevices(mDaemon.get(), mEnumerated, special, exclusive);
    }

    // Serial number of each entry, "-" for a null entry.
    std::vector<std::string> held() {
        std::vector<std::string> out;
        for (size_t i = 0; i < mEnumerated.size(); ++i) {
            Device *dev = mEnumerated[i];
            out.push_back(dev == nullptr ? "-" : dev->mInfoNode.mSerialNumber);
            if (dev != nullptr) {
                EXPECT_EQ(dev->mIdx, static_cast<int>(i));
            }
        }
        return out;
    }

    void remove(size_t idx) {
        delete mEnumerated[idx];
        mEnumerated[idx] = nullptr;
    }
};

TEST_F(Enumeration, NoNodeGivesNothing) {
    EXPECT_EQ(devNum(), 0);
    EXPECT_TRUE(serNos().empty());
    create();
    EXPECT_TRUE(mEnumerated.empty());
}

TEST_F(Enumeration, AcceptanceByDescriptionSpecialListAndAllFtdiMode) {
    plugSim("A1");
    plugSim("OT1", 150, 150, "Other chip");
    plugSim("SP1", 150, 150, "Other chip");
    plugSim("A2");
    const std::vector<std::string> special = {"SP1"};

    EXPECT_EQ(devNum(), 2);
    EXPECT_EQ(devNum(special), 3);
    // the serial-number list holds every node, whatever its description
    std::vector<std::string> all = serNos();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"A1", "A2", "OT1", "SP1"}));

    create(special);
    std::vector<std::string> got = held();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"A1", "A2", "SP1"}));

    // every node counts in the all-FTDI mode; held devices are not created twice
    DevFtdiUsbCom::mAreAllFtdis = true;
    EXPECT_EQ(devNum(), 4);
    create(special);
    ASSERT_EQ(mEnumerated.size(), 4u);
    // Read under the device's lock: its reading thread writes the
    // description when the versions come.
    const Device::InfoTexts texts = mEnumerated[3]->getInfoTexts();
    EXPECT_EQ(texts.mSerialNumber, "OT1");
    EXPECT_EQ(texts.mDescription.empty(), false);
}

TEST_F(Enumeration, ExclusiveDeviceIsTheOnlyOneCountedListedAndCreated) {
    plugSim("A1");
    plugSim("B2");
    plugSim("C3", 150, 150, "Other chip");
    EXPECT_EQ(devNum({}, "B2"), 1);
    EXPECT_EQ(serNos("B2"), std::vector<std::string>{"B2"});
    create({}, "B2");
    EXPECT_EQ(held(), std::vector<std::string>{"B2"});

    // an exclusive device that is not acceptable, or not there
    EXPECT_EQ(devNum({}, "C3"), 0);
    EXPECT_EQ(serNos("C3"), std::vector<std::string>{"C3"});
    EXPECT_EQ(devNum({}, "ZZ"), 0);
    EXPECT_TRUE(serNos("ZZ").empty());
    create({}, "C3");
    EXPECT_EQ(held(), std::vector<std::string>{"B2"});
}

TEST_F(Enumeration, EmptySerialNumberIsCountedButNeverCreated) {
    plugSim("");
    plugSim("A1");
    EXPECT_EQ(devNum(), 2);
    create();
    EXPECT_EQ(held(), std::vector<std::string>{"A1"});
    // the count stays above the devices held, so the next pass tries again
    EXPECT_EQ(devNum(), 2);
    create();
    EXPECT_EQ(held(), std::vector<std::string>{"A1"});
}

TEST_F(Enumeration, SameSerialNumberTwiceGetsOneDevice) {
    plugSim("D1");
    plugSim("D1");
    EXPECT_EQ(devNum(), 2);
    EXPECT_EQ(serNos(), (std::vector<std::string>{"D1", "D1"}));
    create();
    EXPECT_EQ(held(), std::vector<std::string>{"D1"});
    EXPECT_TRUE(DevEnum::isSerNoInDevList(mEnumerated, "D1"));
    EXPECT_FALSE(DevEnum::isSerNoInDevList(mEnumerated, "D2"));
    EXPECT_FALSE(DevEnum::isSerNoInDevList({}, "D1"));
}

TEST_F(Enumeration, FreedIndexIsReusedAndOtherIndexesStay) {
    plugSim("A1");
    create();
    plugSim("B2");
    create();
    plugSim("C3");
    create();
    EXPECT_EQ(held(), (std::vector<std::string>{"A1", "B2", "C3"}));

    remove(1);
    mSims[1]->unplug();
    EXPECT_FALSE(DevEnum::isSerNoInDevList(mEnumerated, "B2"));
    plugSim("E5");
    create();
    EXPECT_EQ(held(), (std::vector<std::string>{"A1", "E5", "C3"}));
    plugSim("F6");
    create();
    EXPECT_EQ(held(), (std::vector<std::string>{"A1", "E5", "C3", "F6"}));

    // the new devices work at their index: they got their parameter download
    EXPECT_TRUE(mSims.back()->waitForFrame(0x80, zvtest::ARRIVAL_LIMIT_MS));
}

TEST_F(Enumeration, NodeWithoutIdGetsTheInertTransport) {
    plugSim("G0", 150, 150, "Zelvapad", 0);
    create();
    ASSERT_EQ(held(), std::vector<std::string>{"G0"});
    EXPECT_NE(dynamic_cast<DevSerCom *>(mEnumerated[0]->mDevComP.get()), nullptr);
    EXPECT_FALSE(mSims[0]->isOpen());
}

TEST_F(Enumeration, DriverFailuresAreComErrors) {
    plugSim("A1");
    zvplat::setFtdiFailure("FT_CreateDeviceInfoList", 4);
    EXPECT_THROW(devNum(), ComError);
    EXPECT_THROW(serNos(), ComError);
    EXPECT_THROW(create(), ComError);
    zvplat::clearFtdiFailures();
    zvplat::setFtdiFailure("FT_GetDeviceInfoList", 4);
    EXPECT_THROW(devNum(), ComError);
    EXPECT_THROW(serNos(), ComError);
    EXPECT_THROW(create(), ComError);
    zvplat::clearFtdiFailures();
    EXPECT_TRUE(mEnumerated.empty());
    create();
    EXPECT_EQ(held(), std::vector<std::string>{"A1"});
}

// More acceptable nodes than the daemon has device slots: the slots are
// filled and the node beyond is left alone until one is free again.
TEST_F(Enumeration, SeventeenNodesFillTheSixteenSlotsAndTheRestWaitsForOne) {
    for (int i = 0; i < 17; ++i)
        plugSim("N" + std::to_string(i));
    EXPECT_EQ(devNum(), 16);
    EXPECT_EQ(serNos().size(), 17u);
    EXPECT_EQ(zvtest::reportedExitCode([&] { create(); }), std::nullopt);
    ASSERT_EQ(mEnumerated.size(), 16u);
    EXPECT_FALSE(DevEnum::isSerNoInDevList(mEnumerated, "N16"));
    EXPECT_FALSE(mSims[16]->isOpen());

    remove(3);
    mSims[3]->unplug();
    create();
    ASSERT_EQ(mEnumerated.size(), 16u);
    EXPECT_EQ(held()[3], "N16");
}

// Our device listed behind sixteen converters of other products is found and
// made; none of the others is opened.
TEST_F(Enumeration, OursBehindSixteenOtherConvertersIsCreatedAndTheyAreLeftAlone) {
    for (int i = 0; i < 16; ++i)
        plugSim("OT" + std::to_string(i), 150, 150, "Other chip");
    plugSim("A1");
    EXPECT_EQ(devNum(), 1);
    create();
    EXPECT_EQ(held(), std::vector<std::string>{"A1"});
    for (int i = 0; i < 16; ++i) {
        for (const zvplat::FtdiHostEvent &ev : mSims[static_cast<size_t>(i)]->lineEvents())
            EXPECT_NE(ev.kind, zvplat::FtdiHostEvent::Connected) << i;
    }
}

}  // namespace
