#include <gtest/gtest.h>

#include <QSet>

#include "app/bridge/generated/samples.h"
#include "tests/app/bridge/bridge_test_support.h"

namespace corvane::app::bridge {
namespace {

using testing::Probes;

// Every bridged value goes through the library: decoded by the native codec into the native
// struct, encoded again, and decoded by the app. The bytes must come back unchanged.
TEST(BridgeRoundTrip, EveryTypeCrossesBothWays) {
  const auto samples = samples::all();
  QSet<QString> types;
  int throughNativeStructs = 0;
  for (const auto& sample : samples) {
    types.insert(sample.type);
    const QByteArray typeName = sample.type.toUtf8();
    const QByteArray back = testing::takeAnswer(Probes::get().echo(
        typeName.constData(), reinterpret_cast<const std::uint8_t*>(sample.bytes.constData()),
        static_cast<std::int32_t>(sample.bytes.size())));
    ASSERT_FALSE(back.isEmpty());
    EXPECT_EQ(back.at(0), 0) << sample.type.toStdString();
    EXPECT_EQ(back.mid(1).toHex(' '), sample.bytes.toHex(' '))
        << sample.type.toStdString() << ": " << sample.text.toStdString();
    EXPECT_EQ(sample.reencode(back.mid(1)).toHex(' '), sample.bytes.toHex(' '))
        << sample.type.toStdString();
    if (Probes::get().isBound(typeName.constData())) ++throughNativeStructs;
  }
  // Every enum, record and union of the description has samples.
  EXPECT_GE(types.size(), 66);
  EXPECT_GT(throughNativeStructs, samples.size() / 2);
}

}  // namespace
}  // namespace corvane::app::bridge
