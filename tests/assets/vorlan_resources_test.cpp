// The game's resources as the game program will hold them: this test links
// vorlan_game_resources as the game does and reads them back through the
// platform's resource functions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assets/bitmap_file.h"
#include "assets/game_assets.h"
#include "assets/game_layout.h"
#include "assets/logo_art.h"
#include "assets/wave_file.h"
#include "engine/zz.h"
#include "platform/encoding.h"
#include "platform/resource.h"

namespace {

// Returns the unpacked bytes of one resource, or an empty vector when it cannot be unpacked. The
// block that UnpackResource hands back is copied and then released with ReleaseBlock.
std::vector<uint8_t> Unpacked(ResourceName type, uint16_t id) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!UnpackResource(GetProgramResourceModule(), type, id, &data, &size)) return {};
  std::vector<uint8_t> bytes(data, data + size);
  ReleaseBlock(data);
  return bytes;
}

// Every text of the string table by id.
std::map<uint32_t, std::u16string> Texts() {
  // Each string-table resource is a block of kStringsPerBlock texts; entry i of block n becomes id
  // (n - 1) * kStringsPerBlock + i.
  std::map<uint32_t, std::u16string> texts;
  ResourceModule module = GetProgramResourceModule();
  for (uint32_t i = 0; i < CountResources(module); ++i) {
    ResourceInfo info;
    if (!GetResourceInfo(module, i, &info) || !info.typeIsNumber ||
        info.typeNumber != kResourceTypeString)
      continue;
    const uint8_t* block = LoadResourceData(info.handle);
    uint32_t size = GetResourceSize(info.handle);
    for (uint32_t index = 0; index < kStringsPerBlock; ++index) {
      StringBlockEntry entry;
      // Empty entries are skipped, so an id with no text reads back as an empty string through
      // operator[].
      if (ReadStringBlockEntry(block, size, index, &entry) && entry.count > 0)
        texts[(info.nameNumber - 1u) * kStringsPerBlock + index] =
            std::u16string(entry.text, entry.count);
    }
  }
  return texts;
}

DialogTemplate Dialog(uint16_t id) {
  DialogTemplate dialog;
  ResourceHandle handle =
      FindResourceInAnyLanguage(GetProgramResourceModule(), kResourceTypeDialog, id);
  // EXPECT is used because ASSERT cannot be used in a function that returns a value. A missing
  // dialog comes back empty and the callers' checks fail on it.
  EXPECT_TRUE(handle) << "dialog " << id;
  if (handle) {
    EXPECT_TRUE(ParseDialogTemplate(LoadResourceData(handle), GetResourceSize(handle), &dialog));
  }
  return dialog;
}

// Returns null when the dialog has no item with this id; otherwise the pointer refers into
// dialog.items.
const DialogItemTemplate* Item(const DialogTemplate& dialog, uint16_t id) {
  for (const DialogItemTemplate& item : dialog.items)
    if (item.id == id) return &item;
  return nullptr;
}

TEST(GameResources, HoldEverySheetAtItsSize) {
  for (const SheetLayout* layout : kGameSheets) {
    // Each sheet is read back under the "COMPRESSED" type by its layout id and must decode to the
    // layout's size.
    std::vector<uint8_t> bytes = Unpacked("COMPRESSED", layout->id);
    IndexedPicture sheet;
    std::string error;
    ASSERT_TRUE(DecodeBitmap(bytes, &sheet, &error)) << layout->id << ": " << error;
    EXPECT_EQ(sheet.width, layout->width) << layout->id;
    EXPECT_EQ(sheet.height, layout->height) << layout->id;
  }
}

TEST(GameResources, HoldEverySoundAndTheLogo) {
  // Ids 118 to 130 are 13 sounds, and 5001 to 5003 are three more under the logo's type, 16 in
  // all. Their lengths must stay within the same 0.1 to 1.9 s as in the sound checks.
  for (uint16_t id = 118; id <= 130; ++id) {
    WaveSound sound;
    std::string error;
    ASSERT_TRUE(DecodeWave(Unpacked("COMPRESSED", id), &sound, &error)) << id << ": " << error;
    double seconds = static_cast<double>(sound.samples.size()) / sound.rate;
    EXPECT_GE(seconds, 0.1) << id;
    EXPECT_LE(seconds, 1.9) << id;
  }
  for (uint16_t id = 5001; id <= 5003; ++id) {
    WaveSound sound;
    std::string error;
    EXPECT_TRUE(DecodeWave(Unpacked(kLogoResourceType, id), &sound, &error)) << id << ": " << error;
  }
  IndexedPicture logo;
  std::string error;
  ASSERT_TRUE(DecodeLogo(Unpacked(kLogoResourceType, 5000), &logo, &error)) << error;
  EXPECT_EQ(logo.width, 240);
  // The logo's height must be exactly 20 times kScreenHeight.
  EXPECT_EQ(logo.height % 20, 0);
  EXPECT_EQ(logo.height / 20, kScreenHeight);
}

TEST(GameResources, PassEveryCheckOfTheGeneratorAsTheGameReadsThem) {
  std::vector<GeneratedFile> files;
  // Rebuilds the generator's file list from the resources under the generator's own names, so
  // CheckGameAssets judges exactly what the program holds.
  for (const SheetLayout* layout : kGameSheets)
    files.push_back({SheetFileName(layout->id), Unpacked("COMPRESSED", layout->id)});
  for (uint16_t id = 118; id <= 130; ++id)
    files.push_back({SoundFileName(0, id), Unpacked("COMPRESSED", id)});
  for (uint16_t id = 5001; id <= 5003; ++id)
    files.push_back({SoundFileName(kLogoResourceType, id), Unpacked(kLogoResourceType, id)});
  files.push_back({LogoFileName(), Unpacked(kLogoResourceType, 5000)});
  Problems problems = CheckGameAssets(files);
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << all;
}

TEST(GameResources, HoldEveryTextInBothLanguages) {
  std::map<uint32_t, std::u16string> texts = Texts();
  EXPECT_EQ(texts[1], u"EN,EO");
  EXPECT_EQ(texts[2], u"Vorlan");
  EXPECT_EQ(texts[21], u"Malforta");
  // The tutorial's box: 11 pixels in the condensed face, in which its texts
  // fit whole.
  EXPECT_EQ(texts[60], u"DejaVu Sans Condensed,-11");
  // The English and Esperanto tutorial boxes use the same font text.
  EXPECT_EQ(texts[61], texts[60]);
  EXPECT_EQ(texts[62], u"Vorlan - Options");
  EXPECT_EQ(texts[63], u"Vorlan - Elektoj");
  EXPECT_EQ(texts[58], u"Click the \"Done\" button to play.\n\nGood luck!");
  EXPECT_EQ(texts[59], u"Klaku la \"Finu\" butonon por ludi.\n\nBonan \u015Dancon!");
  // Each English text at an even id has its Esperanto twin at the next id: 2, 20 to 32, 34 to 58,
  // 60 and 62.
  std::vector<uint32_t> english = {2, 20, 22, 24, 26, 28, 30, 32, 60, 62};
  for (uint32_t id = 34; id <= 58; id += 2) english.push_back(id);
  for (uint32_t id : english) {
    EXPECT_FALSE(texts[id].empty()) << id;
    EXPECT_FALSE(texts[id + 1].empty()) << "the Esperanto twin of " << id;
  }
  // A text ending in "+" would be continued by the next one.
  for (const auto& [id, text] : texts) EXPECT_NE(text.back(), u'+') << id;
}

TEST(GameResources, HoldTheMainWindowInBothLanguages) {
  // Dialogs 100 and 101 are the main window in the two languages, each holding only item 1001,
  // which fills the whole 160 by 185.
  for (uint16_t id : {100, 101}) {
    DialogTemplate dialog = Dialog(id);
    EXPECT_EQ(dialog.className, u"VorlanClass") << id;
    EXPECT_EQ(dialog.width, 160);
    EXPECT_EQ(dialog.height, 185);
    ASSERT_EQ(dialog.items.size(), 1u) << id;
    EXPECT_EQ(dialog.items[0].id, 1001);
    EXPECT_EQ(dialog.items[0].className, u"AnimWindow");
    EXPECT_EQ(dialog.items[0].width, 160);
    EXPECT_EQ(dialog.items[0].height, 185);
  }
}

TEST(GameResources, HoldTheOptionsPageWithEveryControlInBothLanguages) {
  // As in Windows dialog styles, the low four bits of a button's style give its kind: 3 is an auto
  // check box and 9 an auto radio button. 0x00020000 marks the first control of a group.
  constexpr uint32_t kTypeMask = 0x0F;
  constexpr uint32_t kAutoCheckBox = 3, kAutoRadioButton = 9, kGroup = 0x00020000;
  struct Control {
    uint16_t id;
    const char16_t* className;
    int32_t buttonType;  // -1: not a button
    bool startsGroup;
  };
  // The group flag must be set on 1032, 1014, 1020 and 1025 and on no other listed control. That
  // makes 1014 and 1015, 1020 to 1022, and 1025 and 1026 three sets of radio buttons, each opened
  // by a flagged control.
  const Control controls[] = {
      {1013, u"combobox", -1, false},
      {1032, u"button", kAutoCheckBox, true},
      {1014, u"button", kAutoRadioButton, true},
      {1015, u"button", kAutoRadioButton, false},
      {1024, u"static", -1, false},
      {1020, u"button", kAutoRadioButton, true},
      {1021, u"button", kAutoRadioButton, false},
      {1022, u"button", kAutoRadioButton, false},
      {1023, u"static", -1, false},
      {1028, u"static", -1, false},
      {1025, u"button", kAutoRadioButton, true},
      {1026, u"button", kAutoRadioButton, false},
      {1027, u"static", -1, false},
  };
  for (uint16_t id : {104, 105}) {
    DialogTemplate dialog = Dialog(id);
    EXPECT_LE(dialog.width, 160) << "the page must fit the handheld's 240 pixels";
    for (const Control& c : controls) {
      const DialogItemTemplate* item = Item(dialog, c.id);
      ASSERT_NE(item, nullptr) << id << ": control " << c.id;
      EXPECT_EQ(item->className, c.className) << id << ": control " << c.id;
      // Only buttons carry a type to compare; the combo box and statics are skipped here.
      if (c.buttonType >= 0) {
        EXPECT_EQ(item->style & kTypeMask, static_cast<uint32_t>(c.buttonType)) << c.id;
      }
      EXPECT_EQ((item->style & kGroup) != 0, c.startsGroup) << id << ": control " << c.id;
      // Every control must end within the page's width.
      EXPECT_LE(item->x + item->width, dialog.width) << id << ": control " << c.id;
    }
    // The labels the page sets at run time start empty.
    EXPECT_TRUE(Item(dialog, 1023)->text.empty());
    EXPECT_TRUE(Item(dialog, 1027)->text.empty());
  }
  // Texts are spot-checked in one language each: dialog 104 in English, 105 in Esperanto.
  EXPECT_EQ(Item(Dialog(104), 1015)->text, u"Play a computer opponent:");
  EXPECT_EQ(Item(Dialog(104), 1028)->text, u"My Color:");
  EXPECT_EQ(Item(Dialog(105), 1014)->text, u"Ludu kontra\u016D homo");
}

TEST(GameResources, HoldTheIconInSeveralSizes) {
  // Group icon 113 lists its images. Each must be square and have its image resource present, in
  // sizes 16, 32, 48 and 64 in that order.
  ResourceHandle group = FindResource(GetProgramResourceModule(), kResourceTypeGroupIcon, 113);
  ASSERT_TRUE(group);
  std::vector<IconImage> images;
  ASSERT_TRUE(ParseGroupIcon(LoadResourceData(group), GetResourceSize(group), &images));
  std::vector<int> sizes;
  for (const IconImage& image : images) {
    sizes.push_back(image.width);
    EXPECT_EQ(image.width, image.height);
    EXPECT_TRUE(FindResource(GetProgramResourceModule(), kResourceTypeIcon, image.imageId));
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64}));
}

}  // namespace
