// Layers as files: read again as bytes, as a database, as text; and places that refuse them.
#include "interchange/formats/GisLayers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "Surveys.h"
#include "interchange/Failure.h"
#include "support/ContractsProcess.h"

namespace fs = std::filesystem;
using namespace interchange;
using namespace gis_test;
using nlohmann::json;
using support::TempFolder;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr GisFormat kFileFormats[] = {GisFormat::kGeoPackage, GisFormat::kGeoJson, GisFormat::kKml,
                                      GisFormat::kFlatGeobuf, GisFormat::kShapefile};

const std::string kNorthern =
    "S\xC3\xBC"
    "d \xE6\xB5\x8B\xE9\x87\x8F";  // two alphabets

GisData OnePoint() {
  GisData data;
  data.definition = "EPSG:4326";
  data.conventions = {{"heights", "as stored"}};
  GisLayer layer;
  layer.name = "points";
  layer.description = "One point.";
  layer.fields = {{"name", GisFieldType::kText, ""},
                  {"count", GisFieldType::kInteger, ""},
                  {"residual_px", GisFieldType::kReal, "resid_px"},
                  {"enabled", GisFieldType::kBoolean, ""}};
  layer.features = {{{{118.25, 31.5, 12.25}}, {kNorthern, std::int64_t{-7}, 0.1, std::int64_t{1}}},
                    {{}, {GisValue(), GisValue(), std::numeric_limits<double>::quiet_NaN(), GisValue()}}};
  data.layers = {layer};
  return data;
}

std::string TargetOf(const TempFolder& folder, GisFormat format) {
  return folder.File(format == GisFormat::kGeoPackage ? "out.gpkg"
                     : format == GisFormat::kKml      ? "out.kml"
                                                      : "out");
}

}  // namespace

TEST(GisLayers, AreAGeoPackage) {
  const TempFolder folder;
  const std::string path = folder.File("out.gpkg");
  const GisWritten written = WriteGisLayers(path, GisFormat::kGeoPackage, OnePoint(), false);
  EXPECT_THAT(written.files, ElementsAre(path));
  EXPECT_THAT(folder.Names(), ElementsAre("out.gpkg"));
  const auto rows = support::Query(path, "SELECT name, count, residual_px, enabled FROM points ORDER BY fid");
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0][0].text, kNorthern);
  EXPECT_EQ(rows[0][1].text, "-7");
  EXPECT_EQ(rows[0][2].text, "0.10000000000000001");
  EXPECT_EQ(rows[0][3].text, "1");
  for (const support::RawCell& cell : rows[1]) {
    EXPECT_EQ(cell.type, "null");
  }
  const Blob point = GeometryIn(path, "points", "fid = 1");
  EXPECT_EQ(point.type, 1001U);
  EXPECT_EQ(point.srs, 4326);
  EXPECT_THAT(point.points, ElementsAre(ElementsAre(118.25, 31.5, 12.25)));
  EXPECT_THAT(support::QueryOne(path, "SELECT description FROM gpkg_contents"),
              HasSubstr("heights: as stored"));
  EXPECT_THAT(support::QueryOne(path, "SELECT metadata FROM gpkg_metadata"), HasSubstr("as stored"));
}

TEST(GisLayers, AreGeoJson) {
  const TempFolder folder;
  const GisWritten written = WriteGisLayers(folder.File("out"), GisFormat::kGeoJson, OnePoint(), false);
  EXPECT_EQ(written.files.size(), 2U);
  const json document = json::parse(TextOfFile(folder.File("out/points.geojson")));
  EXPECT_EQ(document["type"], "FeatureCollection");
  EXPECT_FALSE(document.contains("crs"));
  EXPECT_THAT(document["description"].get<std::string>(), HasSubstr("heights: as stored"));
  const json& feature = document["features"][0];
  EXPECT_EQ(feature["geometry"]["coordinates"], json::parse("[118.25, 31.5, 12.25]"));
  EXPECT_EQ(feature["properties"]["name"], kNorthern);
  EXPECT_EQ(feature["properties"]["count"], -7);
  EXPECT_EQ(feature["properties"]["residual_px"], 0.1);
  EXPECT_EQ(feature["properties"]["enabled"], true);
  EXPECT_TRUE(document["features"][1]["geometry"].is_null());
  EXPECT_TRUE(document["features"][1]["properties"]["residual_px"].is_null());
  EXPECT_EQ(json::parse(TextOfFile(folder.File("out/conventions.json"))),
            json::parse(R"({"heights": "as stored"})"));
}

TEST(GisLayers, GeoJsonKeepsATenthOfAMillimetre) {
  const TempFolder folder;
  GisData data = OnePoint();
  data.layers[0].features[0].points = {{118.123456789, -31.987654321, 12.3456}};
  WriteGisLayers(folder.File("out"), GisFormat::kGeoJson, data, false);
  const json document = json::parse(TextOfFile(folder.File("out/points.geojson")));
  const json& point = document["features"][0]["geometry"]["coordinates"];
  EXPECT_NEAR(point[0].get<double>(), 118.123456789, 1e-12);
  EXPECT_NEAR(point[1].get<double>(), -31.987654321, 1e-12);
  EXPECT_NEAR(point[2].get<double>(), 12.3456, 1e-3);
}

TEST(GisLayers, AreShapefiles) {
  const TempFolder folder;
  GisData data = OnePoint();
  data.layers[0].features.resize(1);
  const GisWritten written = WriteGisLayers(folder.File("out"), GisFormat::kShapefile, data, false);
  EXPECT_EQ(written.cut_texts, 0U);
  const std::string shapes = TextOfFile(folder.File("out/points.shp"));
  EXPECT_EQ(NumberAt<std::int32_t>(shapes, 32), 11) << "points with heights";
  EXPECT_EQ(NumberAt<double>(shapes, 112), 118.25);
  EXPECT_EQ(NumberAt<double>(shapes, 120), 31.5);
  EXPECT_EQ(NumberAt<double>(shapes, 128), 12.25);
  const std::string table = TextOfFile(folder.File("out/points.dbf"));
  EXPECT_THAT(table, HasSubstr("resid_px"));
  EXPECT_THAT(table, HasSubstr(kNorthern));
  EXPECT_EQ(TextOfFile(folder.File("out/points.cpg")), "UTF-8");
  EXPECT_THAT(TextOfFile(folder.File("out/points.prj")), HasSubstr("WGS_1984"));
}

TEST(GisLayers, CutLongTextsOfShapefilesBetweenCharacters) {
  const TempFolder folder;
  GisData data = OnePoint();
  std::string text(253, 'a');
  text += "\xC3\xBC";  // across the 254th byte
  data.layers[0].features[0].values[0] = text;
  const GisWritten written = WriteGisLayers(folder.File("out"), GisFormat::kShapefile, data, false);
  EXPECT_EQ(written.cut_texts, 1U);
  const std::string table = TextOfFile(folder.File("out/points.dbf"));
  EXPECT_THAT(table, HasSubstr(std::string(253, 'a')));
  EXPECT_THAT(table, Not(HasSubstr("\xC3")));
}

TEST(GisLayers, AreKml) {
  const TempFolder folder;
  WriteGisLayers(folder.File("out.kml"), GisFormat::kKml, OnePoint(), false);
  const std::string text = TextOfFile(folder.File("out.kml"));
  EXPECT_THAT(text, HasSubstr("<name>" + kNorthern + "</name>"));
  EXPECT_THAT(text, HasSubstr("118.25,31.5,12.25"));
  EXPECT_THAT(text, HasSubstr("<altitudeMode>absolute</altitudeMode>"));
  EXPECT_THAT(text, HasSubstr("<Data name=\"count\">"));
  EXPECT_THAT(text, HasSubstr("heights: as stored"));
}

TEST(GisLayers, AreFlatGeobuf) {
  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ogrinfo is not installed";
  }
  const TempFolder folder;
  GisData data = OnePoint();
  GisLayer empty = data.layers[0];
  empty.name = "empty";
  empty.features.clear();
  data.layers.push_back(empty);
  fs::create_directory(folder.File("out"));
  support::WriteText(folder.File("out/empty.fgb"), "older");
  support::WriteText(folder.File("out/other.txt"), "the user's");
  const GisWritten written = WriteGisLayers(folder.File("out"), GisFormat::kFlatGeobuf, data, false);
  EXPECT_EQ(written.empty_layers, 1U);
  EXPECT_EQ(written.unplaced, 1U) << "the feature without a geometry";
  EXPECT_FALSE(fs::exists(folder.File("out/empty.fgb"))) << "an older layer would be taken for this one";
  EXPECT_TRUE(fs::exists(folder.File("out/other.txt")));
  const std::string told = OutputOf("ogrinfo -q -al " + folder.File("out/points.fgb"));
  EXPECT_THAT(told, HasSubstr("POINT Z (118.25 31.5 12.25)"));
  EXPECT_THAT(told, HasSubstr(kNorthern));
}

TEST(GisLayers, EscapeWhatIsNoText) {
  EXPECT_EQ(GisText("a\xFF"
                    "b\xC3"),
            "a\\xFFb\\xC3");
  EXPECT_EQ(GisText("bell\a"), "bell\\x07");
  EXPECT_EQ(GisText("\xED\xA0\x80"), "\\xED\\xA0\\x80") << "a surrogate";
  EXPECT_EQ(GisText("\xC0\xAF"), "\\xC0\\xAF") << "an overlong form";
  EXPECT_EQ(GisText(kNorthern), kNorthern);
  const TempFolder folder;
  for (const GisFormat format : kFileFormats) {
    GisData data = OnePoint();
    data.layers[0].features[0].values[0] = std::string("caf\xE9 <&>\x01");
    WriteGisLayers(TargetOf(folder, format), format, data, false);
    fs::remove_all(TargetOf(folder, format));
  }
}

TEST(GisLayers, OfACartesianFrameHaveNoPlaceOnTheGlobe) {
  const TempFolder folder;
  GisData data = OnePoint();
  data.definition.clear();
  WriteGisLayers(folder.File("out.gpkg"), GisFormat::kGeoPackage, data, false);
  EXPECT_EQ(support::QueryOne(folder.File("out.gpkg"), "SELECT srs_id FROM gpkg_contents"), "-1");
}

TEST(GisLayers, WithoutFeaturesAreWholeFilesToo) {
  const TempFolder folder;
  GisData data = OnePoint();
  data.layers[0].features.clear();
  for (const GisFormat format : kFileFormats) {
    WriteGisLayers(TargetOf(folder, format), format, data, false);
    fs::remove_all(TargetOf(folder, format));
  }
}

TEST(GisLayers, OnAFullDiskLeaveWhatWasThere) {
  for (const GisFormat format : kFileFormats) {
    const TempFolder folder;
    const std::string target = TargetOf(folder, format);
    WriteGisLayers(target, format, OnePoint(), false);
    const auto before = support::Snapshot(folder.Path());
    GisData large = OnePoint();
    for (int i = 0; i < 20000; ++i) {
      large.layers[0].features.push_back(large.layers[0].features[0]);
    }
    const auto told = support::OnFullDisk(120'000, [&] {
      try {
        WriteGisLayers(target, format, large, true);
      } catch (const Failure& failure) {
        return failure.Subject() == target && !failure.Problem().empty();
      }
      return false;
    });
    EXPECT_EQ(told, true) << static_cast<int>(format);
    EXPECT_EQ(support::Snapshot(folder.Path()), before) << static_cast<int>(format);
  }
}

TEST(GisLayers, InAReadOnlyFolderLeaveWhatWasThere) {
  for (const GisFormat format : kFileFormats) {
    const TempFolder folder;
    fs::permissions(folder.Path(), fs::perms::all);
    const std::string target = TargetOf(folder, format);
    WriteGisLayers(target, format, OnePoint(), false);
    const auto before = support::Snapshot(folder.Path());
    {
      const support::ReadOnlyFolder readOnly(folder.Path());
      const auto told = support::AsOrdinaryUser([&] {
        try {
          WriteGisLayers(target, format, OnePoint(), true);
        } catch (const Failure& failure) {
          return failure.Problem().find("ermission denied") != std::string::npos;
        }
        return false;
      });
      EXPECT_EQ(told, true) << static_cast<int>(format);
    }
    EXPECT_EQ(support::Snapshot(folder.Path()), before);
  }
}

TEST(GisLayers, RemoveTheJournalOfWhatWasThere) {
  const TempFolder folder;
  support::WriteText(folder.File("out.gpkg"), "older");
  support::WriteText(folder.File("out.gpkg-wal"), "its journal");
  WriteGisLayers(folder.File("out.gpkg"), GisFormat::kGeoPackage, OnePoint(), false);
  EXPECT_THAT(folder.Names(), ElementsAre("out.gpkg"));
}

TEST(GisLayers, TakeNoFileForACoordinateSystem) {
  const TempFolder folder;
  support::WriteText(folder.File("system.wkt"), "EPSG:4326");
  EXPECT_FALSE(GisSystemOf(folder.File("system.wkt")).known);
  EXPECT_FALSE(GisSystemOf("").known);
  EXPECT_FALSE(GisSystemOf("EPSG:999999").known);
  EXPECT_TRUE(GisSystemOf("EPSG:4490").geographic);
  EXPECT_NEAR(GisSystemOf("EPSG:4490").radians, kDegree, 1e-12);
  EXPECT_TRUE(GisSystemOf("+proj=utm +zone=50 +datum=WGS84").known);
  EXPECT_FALSE(GisSystemOf("32650").geographic);
}

TEST(GisLayers, ShowNoPasswords) {
  const std::pair<const char*, const char*> cases[] = {
      {"PG:dbname=a password=secret host=b", "PG:dbname=a password=*** host=b"},
      {"PG:dbname=a PASSWORD = secret", "PG:dbname=a PASSWORD = ***"},
      {"PG:password='se cr\\'et' host=b", "PG:password=*** host=b"},
      {"PG:password=se\\ cret host=b", "PG:password=*** host=b"},
      {"pg:dbname=a sslpassword=secret", "pg:dbname=a sslpassword=***"},
      {"postgresql://me:secret@host:5432/db", "postgresql://me:***@host:5432/db"},
      {"postgres://me:se@cret@host/db", "postgres://me:***@host/db"},
      {"postgresql://me@host/db?password=secret&sslmode=require",
       "postgresql://me@host/db?password=***&sslmode=require"},
      {"PG:postgresql://me:secret@host/db", "PG:postgresql://me:***@host/db"},
      {"PG:dbname=a password=", "PG:dbname=a password=***"},
      {"PG:password='secret", "PG:password=***"},
      {"PG:dbname=a", "PG:dbname=a"},
      {"folder/password=x.gpkg", "folder/password=x.gpkg"}};
  for (const auto& [target, shown] : cases) {
    EXPECT_EQ(WithoutPassword(target), shown);
  }
}

TEST(GisLayers, TellWhyADatabaseCannotBeOpenedWithoutThePassword) {
  testing::internal::CaptureStderr();
  try {
    WriteGisLayers("PG:host=/nowhere/at/all dbname=x password=SesameOpen", GisFormat::kPostgis, OnePoint(),
                   false);
    ADD_FAILURE() << "it was opened";
  } catch (const Failure& failure) {
    EXPECT_THAT(failure.what(), HasSubstr("/nowhere/at/all"));
    EXPECT_THAT(failure.what(), Not(HasSubstr("SesameOpen")));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
