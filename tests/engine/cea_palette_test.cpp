// Palette groups: the new group, refusals while closed, opening, merging
// member graphics, running out of colours, the uniform layout, hue,
// saturation and lightness, the inverse table, the platform palette, the
// display's group and the debugging window.
//
// Index
//   Entries
//   Members
//   Running out of colours
//   The uniform layout and colour matching
//   The platform palette and the display's group
//   The debugging window

#include "engine/cea_palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/cea_main.h"
#include "engine/cea_sprite.h"
#include "engine_test_support.h"
#include "foundation/tl_memory.h"
#include "platform/input.h"
#include "platform/window.h"

namespace {

// Runs setenv during static initialisation, before any test in this file, so every display and
// window call here uses the headless backend.
const int kHeadless = setenv("VORLAN_BACKEND", "headless", 1);

constexpr Color kBlack = MakeColor(0, 0, 0);
constexpr Color kWhite = MakeColor(255, 255, 255);

// An 8-bit graphic whose pixel i has colour colours[i].
std::unique_ptr<Graphic> Painted(const std::vector<Color>& colours) {
  // Palette quads are stored blue, green, red, reserved; only the first 256 colours get an entry.
  std::vector<PaletteQuad> palette(256);
  for (size_t i = 0; i < colours.size() && i < 256; ++i) {
    palette[i] = {ColorBlue(colours[i]), ColorGreen(colours[i]), ColorRed(colours[i]), 0};
  }
  auto graphic =
      std::make_unique<Graphic>(static_cast<int32_t>(colours.size()), 1, 8, palette.data());
  for (size_t i = 0; i < colours.size(); ++i) {
    // Pixel value i mod 256, so pixel i shows colours[i] through its own palette entry.
    graphic->SetPixelValue(static_cast<int32_t>(i), 0, static_cast<uint32_t>(i % 256));
  }
  return graphic;
}

std::vector<Color> PixelColours(const Graphic& graphic) {
  std::vector<Color> colours;
  // Reads colours rather than values, so a merge that renumbers indices still compares equal when
  // every pixel looks the same.
  for (int32_t x = 0; x < graphic.GetWidth(); ++x) colours.push_back(graphic.GetPixelColor(x, 0));
  return colours;
}

// ============================================================================
// Entries
// ============================================================================

TEST(PaletteGroupEntries, ANewGroupHasBlackAtZeroWhiteAt255AndTheRestFree) {
  // A new group is closed: 0 is black, 255 white, 1..254 free and reading black, and 256 lies
  // outside the table.
  PaletteGroup group;
  EXPECT_FALSE(group.IsOpen());
  EXPECT_EQ(group.GetColor(0), kBlack);
  EXPECT_EQ(group.GetColor(255), kWhite);
  for (int32_t i = 1; i < 255; ++i) EXPECT_EQ(group.GetColor(i), kBlack) << i;
  EXPECT_EQ(group.GetColor(256), kColorNone);
  EXPECT_EQ(group.FindColor(kWhite), 255);
  EXPECT_EQ(group.FindColor(MakeColor(1, 2, 3)), -1);
  PaletteColor entries[4];
  // From 254 only 254 and 255 exist, so 2 are copied and entries[1] is the white at 255; a start
  // of 256 or a count of 0 copies none.
  EXPECT_EQ(group.GetEntries(entries, 254, 4), 2);
  EXPECT_EQ(entries[1].red, 255);
  EXPECT_EQ(group.GetEntries(entries, 256, 1), 0);
  EXPECT_EQ(group.GetEntries(entries, 0, 0), 0);
}

TEST(PaletteGroupEntries, AClosedGroupRefusesEveryChangeWithItsOwnText) {
  PaletteGroup group;
  Graphic graphic(2, 1, 8);
  Graphic source(4, 1, 8);
  Sprite sprite(&source, 2, 1, kSpriteNoLimit);
  PaletteColor entry{1, 2, 3, 0};
  std::string g = TracedAddress(&group);
  // Each change to a closed group answers false and traces one line naming the call and the
  // group's traced address.
  struct Case {
    std::function<bool()> call;
    std::string text;
  } cases[] = {
      {[&] { return group.Add(&graphic); },
       "Add (Graphic " + TracedAddress(&graphic) + ") called for closed PaletteGroup " + g},
      {[&] { return group.Add(&sprite); },
       "Add (Sprite " + TracedAddress(&sprite) + ") called for closed PaletteGroup " + g},
      {[&] { return group.Add(MakeColor(1, 2, 3)); },
       "Add (Color) called for closed PaletteGroup " + g},
      {[&] { return group.Remove(kWhite); }, "Remove (Color) called for closed PaletteGroup " + g},
      {[&] { return group.AddSpecific(7, MakeColor(1, 2, 3)); },
       "AddSpecific (7) called for closed PaletteGroup " + g},
      {[&] { return group.AddSpecific(8, &entry); },
       "AddSpecific (8,pe) called for closed PaletteGroup " + g},
      {[&] { return group.AddSpecific(9, PaletteKind::Uniform); },
       "AddSpecific (9,pe) called for closed PaletteGroup " + g},
      {[&] { return group.RemoveSpecific(255); },
       "RemoveSpecific(255) called for closed PaletteGroup " + g},
      {[&] { return group.Add(PaletteKind::Uniform); },
       "Add (PaletteEntry) called for closed PaletteGroup " + g},
      {[&] { return group.Add(&entry, 1); },
       "Add (PaletteEntry) called for closed PaletteGroup " + g},
      {[&] { return group.Remove(PaletteKind::SystemColors); },
       "Remove (PaletteEntry) called for closed PaletteGroup " + g},
      {[&] { return group.Remove(&entry, 1); },
       "Remove (PaletteEntry) called for closed PaletteGroup " + g},
  };
  for (const Case& c : cases) {
    // A fresh trace per case, so each case is checked to write exactly its own line.
    TraceLines trace;
    EXPECT_FALSE(c.call());
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{c.text});
  }
  // The refused calls added nothing.
  EXPECT_EQ(group.entryCount, 4u);  // black and white, in a block of 4
  EXPECT_EQ(graphic.m.NotChild.paletteGroup, nullptr);
  // Removing a graphic is allowed while closed.
  ASSERT_TRUE(group.Open());
  group.Add(&graphic);
  group.Close();
  EXPECT_TRUE(group.Remove(&graphic));
  EXPECT_EQ(graphic.m.NotChild.paletteGroup, nullptr);
}

TEST(PaletteGroupEntries, NestedOpensNeedAsManyClosesBeforeTheRebuild) {
  PaletteGroup group;
  ASSERT_TRUE(group.Open());
  ASSERT_TRUE(group.Open());
  group.Add(MakeColor(10, 20, 30));
  // While open the table cannot be read: GetColor answers kColorNone and FindColor -1, even for
  // black.
  EXPECT_EQ(group.GetColor(1), kColorNone);
  EXPECT_EQ(group.FindColor(kBlack), -1);
  group.Close();
  // Two opens need two closes; only the second rebuilds and shows the added colour at 1.
  EXPECT_TRUE(group.IsOpen());
  EXPECT_EQ(group.GetColor(1), kColorNone);
  group.Close();
  EXPECT_EQ(group.GetColor(1), MakeColor(10, 20, 30));
  group.Close();  // one too many changes nothing
  EXPECT_FALSE(group.IsOpen());
}

TEST(PaletteGroupEntries, SpecificColoursKeepTheirIndicesAndFreeColoursFillTheGaps) {
  PaletteGroup group;
  ASSERT_TRUE(group.Open());
  group.Add(MakeColor(5, 5, 5));
  group.AddSpecific(1, MakeColor(9, 9, 9));
  group.AddSpecific(1, MakeColor(8, 8, 8));  // index 1 is taken: nothing changes
  group.Add(MakeColor(6, 6, 6));
  // A colour the group has becomes specific with the index it had: none, so
  // it is placed before the free colours.
  group.AddSpecific(200, MakeColor(6, 6, 6));
  group.Close();
  // Specific 9 holds index 1; 6, made specific with no index, comes before the free 5, so 6 is at
  // 2 and 5 at 3; index 200 was never filled.
  EXPECT_EQ(group.GetColor(1), MakeColor(9, 9, 9));
  EXPECT_EQ(group.GetColor(2), MakeColor(6, 6, 6));
  EXPECT_EQ(group.GetColor(3), MakeColor(5, 5, 5));
  EXPECT_EQ(group.GetColor(200), kBlack);
  EXPECT_EQ(group.FindColor(MakeColor(8, 8, 8)), -1);

  // Black pinned at an index holds it: a free colour goes elsewhere.
  ASSERT_TRUE(group.Open());
  // Black is unpinned from 0 and pinned at 4: with 9, 6 and 5 at 1 to 3, the free 7 skips 4 and
  // lands at 5.
  group.RemoveSpecific(0);
  PaletteColor black{0, 0, 0, 0};
  group.AddSpecific(4, &black);
  group.Add(MakeColor(7, 7, 7));
  group.Close();
  EXPECT_EQ(group.GetColor(4), kBlack);
  EXPECT_EQ(group.GetColor(5), MakeColor(7, 7, 7));

  ASSERT_TRUE(group.Open());
  // Removing 9 and 5 lets 6 move down to index 1.
  group.RemoveSpecific(1);
  group.Remove(MakeColor(5, 5, 5));
  group.Close();
  EXPECT_EQ(group.FindColor(MakeColor(9, 9, 9)), -1);
  EXPECT_EQ(group.FindColor(MakeColor(5, 5, 5)), -1);
  EXPECT_EQ(group.GetColor(1), MakeColor(6, 6, 6));
}

TEST(PaletteGroupEntries, SystemColoursArePinnedOnAPaletteDisplayOnly) {
  DISPLAY* display = GetDisplay();
  int32_t saved = display->depth;
  // The system palette is read before the shared display is forced to 8 bits; the saved depth is
  // put back at the end.
  PaletteColor system[256];
  GetSystemPaletteEntries(0, 256, system);
  display->depth = 8;
  PaletteGroup group;
  ASSERT_TRUE(group.Open());
  group.Add(PaletteKind::SystemColors);
  group.Close();
  // Indices 1 and 9 at the low end and 246 and 254 at the high end carry system colours; 10 stays
  // free and black.
  for (int32_t i : {1, 9, 246, 254}) {
    EXPECT_EQ(group.GetColor(i), MakeColor(system[i].red, system[i].green, system[i].blue)) << i;
  }
  EXPECT_EQ(group.GetColor(10), kBlack);
  display->depth = 16;
  PaletteGroup deep;
  ASSERT_TRUE(deep.Open());
  deep.Add(PaletteKind::SystemColors);
  deep.Close();
  // At 16 bits nothing is pinned.
  EXPECT_EQ(deep.GetColor(1), kBlack);
  display->depth = saved;
}

// ============================================================================
// Members
// ============================================================================

TEST(PaletteGroupMembers, ClosingMergesEveryMembersColoursAndKeepsWhatItShows) {
  std::vector<Color> first = {MakeColor(200, 0, 0), MakeColor(0, 200, 0), kWhite, kBlack};
  std::vector<Color> second = {MakeColor(0, 200, 0), MakeColor(1, 2, 3), MakeColor(200, 0, 0)};
  auto a = Painted(first), b = Painted(second);
  Rect area{1, 0, 3, 1};
  // The child covers b's pixels 1 and 2; adding it adds its root b, and adding b again does not
  // add it twice.
  Graphic child(b.get(), &area);
  PaletteGroup group;
  ASSERT_TRUE(group.Open());
  EXPECT_TRUE(group.Add(a.get()));
  EXPECT_TRUE(group.Add(&child));   // its root joins
  EXPECT_TRUE(group.Add(b.get()));  // only once
  group.Close();
  EXPECT_EQ(PixelColours(*a), first);
  EXPECT_EQ(PixelColours(*b), second);
  // Red is a's pixel 0 and b's pixel 2, and both map to one index. White goes to 255 and black to
  // 0.
  EXPECT_EQ(a->GetPixelValue(0, 0), b->GetPixelValue(2, 0));  // one index per colour
  EXPECT_EQ(a->GetPixelValue(2, 0), 255u);
  EXPECT_EQ(a->GetPixelValue(3, 0), 0u);
  for (int32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(a->GetPaletteColor(i), group.GetColor(i));
    EXPECT_EQ(b->GetPaletteColor(i), group.GetColor(i));
  }
  std::set<Color> used;
  for (int32_t i = 1; i < 255; ++i) used.insert(group.GetColor(i));
  // Among 1..254: red, green, (1,2,3) and the black of the free entries.
  EXPECT_EQ(used.size(), 4u);  // three colours and the free black
}

TEST(PaletteGroupMembers, KeptIndicesAndTheTransparentColourComeFirst) {
  auto kept = Painted({MakeColor(9, 9, 9), MakeColor(7, 7, 7)});
  auto keyed = Painted({MakeColor(50, 50, 50), MakeColor(0, 0, 255)});
  keyed->SetTransparency(MakeColor(0, 0, 255));
  PaletteGroup group;
  ASSERT_TRUE(group.Open());
  group.Add(kept.get(), true);
  group.Add(keyed.get());
  group.Close();
  // Kept: values unchanged, colours from the group.
  EXPECT_EQ(kept->GetPixelValue(1, 0), 1u);
  // Since the key took index 1, kept's second pixel now shows the key colour rather than (7,7,7).
  EXPECT_EQ(kept->GetPixelColor(1, 0), group.GetColor(1));
  // The key is placed before the pixels' colours.
  EXPECT_EQ(group.GetColor(1), MakeColor(0, 0, 255));
  EXPECT_EQ(keyed->GetPixelValue(1, 0), 1u);
  EXPECT_EQ(keyed->GetPixelColor(0, 0), MakeColor(50, 50, 50));
}

TEST(PaletteGroupMembers, PixelsHiddenByTheMasksAreRemappedInTheirOwnColour) {
  auto art = Painted({MakeColor(0, 0, 255), MakeColor(30, 30, 30), MakeColor(0, 0, 255)});
  art->SetTransparency(MakeColor(0, 0, 255));
  Graphic target(3, 1, 16);
  art->DrawTo(&target, 0, 0);  // blackens the key's pixels
  PaletteGroup group;
  ASSERT_TRUE(group.Open());
  group.Add(art.get());
  group.Close();
  // All three pixels still show their first colours after the merge, the two key pixels included.
  EXPECT_EQ(PixelColours(*art), (std::vector<Color>{MakeColor(0, 0, 255), MakeColor(30, 30, 30),
                                                    MakeColor(0, 0, 255)}));
}

TEST(PaletteGroupMembers, AGraphicWithAnOpenDeviceContextKeepsTheGroupClosed) {
  PaletteGroup group;
  Graphic graphic(2, 2, 8);
  ASSERT_TRUE(group.Open());
  group.Add(&graphic);
  group.Close();
  // A device context held on a member blocks Open, which traces the group and the graphic; after
  // ReleaseDC, Open succeeds.
  graphic.GetDC();
  TraceLines trace;
  EXPECT_FALSE(group.Open());
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"PaletteGroup " + TracedAddress(&group) +
                                                     " could not be opened because of graphic " +
                                                     TracedAddress(&graphic)}));
  graphic.ReleaseDC();
  EXPECT_TRUE(group.Open());
  group.Close();
}

TEST(PaletteGroupMembers, MembersAndGroupsLetGoOfEachOther) {
  auto* group = MEM_NEW(PaletteGroup, "PALETTEGROUP");
  auto* other = MEM_NEW(PaletteGroup, "PALETTEGROUP");
  Graphic stays(2, 1, 8);
  auto* leaves = MEM_NEW(Graphic, "GRAPHIC", 2, 1, 8, static_cast<const PaletteQuad*>(nullptr));
  Graphic moves(2, 1, 8);
  ASSERT_TRUE(group->Open());
  group->Add(&stays);
  group->Add(leaves);
  group->Add(&moves);
  group->Close();
  MEM_DELETE(leaves);  // leaves its group
  ASSERT_TRUE(other->Open());
  other->Add(&moves);  // a graphic is in one group at a time
  other->Close();
  int32_t members = 0;
  // Counts the member entries left in group: leaves was deleted and moves went to other, so only
  // stays remains.
  for (uint32_t i = 0; i < group->entryCount; ++i) members += group->entries[i].isGraphic;
  EXPECT_EQ(members, 1);
  EXPECT_EQ(moves.m.NotChild.paletteGroup, other);
  ASSERT_TRUE(group->Open());
  TraceLines trace;
  std::string address = TracedAddress(group);
  // Deleting an open group traces a warning and still lets go of its members.
  MEM_DELETE(group);
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"Warning: PaletteGroup " + address +
                                                     " destroyed while open"}));
  EXPECT_EQ(stays.m.NotChild.paletteGroup, nullptr);
  MEM_DELETE(other);
  // Deleting other clears moves' pointer in the same way.
  EXPECT_EQ(moves.m.NotChild.paletteGroup, nullptr);
}

TEST(PaletteGroupMembers, BlankGraphicsInAGroupTakeItsColoursAndJoinIt) {
  PaletteGroup group;
  ASSERT_TRUE(group.Open());
  group.AddSpecific(5, MakeColor(1, 2, 3));
  group.Close();
  // A blank 8-bit graphic made with a group joins it and copies its palette, so index 5 shows
  // (1,2,3).
  Graphic blank(4, 4, 8, &group);
  EXPECT_EQ(blank.m.NotChild.paletteGroup, &group);
  EXPECT_EQ(blank.GetPaletteColor(5), MakeColor(1, 2, 3));
  // At 16 bits the group is ignored: no membership, and the depth asked for is kept.
  Graphic deep(4, 4, 16, &group);
  EXPECT_EQ(deep.m.NotChild.paletteGroup, nullptr);
  EXPECT_EQ(deep.GetBitDepth(), 16);
}

TEST(PaletteGroupMembers, SpritesAddAndRemoveEveryFrame) {
  auto sheet = Painted({MakeColor(1, 1, 1), MakeColor(2, 2, 2), MakeColor(3, 3, 3)});
  Sprite sprite(sheet.get(), 3, 1, kSpriteNoLimit);
  Sprite child(&sprite, {0, 0, 1, 1});
  PaletteGroup group;
  ASSERT_TRUE(group.Open());
  // Adding a child sprite adds the sheet under it.
  EXPECT_TRUE(group.Add(&child));
  group.Close();
  EXPECT_EQ(sheet->m.NotChild.paletteGroup, &group);
  EXPECT_EQ(PixelColours(*sheet),
            (std::vector<Color>{MakeColor(1, 1, 1), MakeColor(2, 2, 2), MakeColor(3, 3, 3)}));
  // Removing the parent sprite takes the sheet out too.
  EXPECT_TRUE(group.Remove(&sprite));
  EXPECT_EQ(sheet->m.NotChild.paletteGroup, nullptr);
}

// ============================================================================
// Running out of colours
// ============================================================================

TEST(PaletteGroupColours, ThreeHundredColoursFillTheFreeEntriesAndAreTracedOnce) {
  // Two sets of 150 colours that share none: 300 colours for the 254 free entries 1..254, so 300 -
  // 254 = 46 find no place.
  std::vector<Color> first, second;
  for (int i = 0; i < 150; ++i) {
    first.push_back(MakeColor(static_cast<uint8_t>(i + 1), 1, 1));
    second.push_back(MakeColor(1, static_cast<uint8_t>(i + 1), 2));
  }
  auto a = Painted(first), b = Painted(second);
  PaletteGroup group;
  TraceLines trace;
  ASSERT_TRUE(group.Open());
  group.Add(a.get());
  group.Add(b.get());
  group.Close();
  // One trace line for the whole merge, not one per colour.
  EXPECT_EQ(trace.Lines(),
            std::vector<std::string>{"Out of colors when merging graphic into palette"});
  EXPECT_EQ(GetOutOfColorsCount(), 46u);
  // Every free entry is filled; none is left black.
  for (int32_t i = 1; i < 255; ++i) EXPECT_NE(group.GetColor(i), kBlack) << i;
  // a's colours all show as before; with 150 entries taken by a, b's first 104 fill the rest,
  // which is why its pixels from 104 on find none.
  EXPECT_EQ(PixelColours(*a), first);
  // The 46 colours that found no entry keep their pixel values.
  for (int32_t x = 104; x < 150; ++x) EXPECT_EQ(b->GetPixelValue(x, 0), static_cast<uint32_t>(x));
  // Opening and closing again does not trace the shortage a second time.
  ASSERT_TRUE(group.Open());
  group.Close();
  EXPECT_EQ(trace.Lines().size(), 1u);
}

// ============================================================================
// The uniform layout and colour matching
// ============================================================================

TEST(PaletteGroupUniform, CellsMapToTheirIndicesAndColours) {
  struct Case {
    int32_t cell, index;
    Color colour;
  } cases[] = {{0, 0, MakeColor(0, 0, 0)},          {64, 1, MakeColor(128, 0, 0)},
               {24, 2, MakeColor(0, 115, 0)},       {173, 7, MakeColor(192, 192, 192)},
               {254, 15, MakeColor(255, 255, 225)}, {255, 255, MakeColor(255, 255, 255)},
               {1, 16, MakeColor(0, 0, 40)},        {2, 17, MakeColor(0, 0, 80)},
               {4, 18, MakeColor(0, 0, 160)},       {153, 158, MakeColor(192, 115, 40)},
               {253, 254, MakeColor(255, 255, 192)}};
  for (const Case& c : cases) {
    EXPECT_EQ(UniformCellIndex(c.cell), c.index) << c.cell;
    EXPECT_EQ(UniformCellColor(c.cell), c.colour) << c.cell;
  }
  std::set<int32_t> indices;
  for (int32_t cell = 0; cell < 256; ++cell) indices.insert(UniformCellIndex(cell));
  // 256 distinct indices: the cell map uses every index exactly once.
  EXPECT_EQ(indices.size(), 256u);
  // 2*64+3*8+1 is cell 153, which the table above maps to index 158 and colour (192,115,40).
  EXPECT_EQ(UniformCellOf(MakeColor(130, 120, 60)), 2 * 64 + 3 * 8 + 1);
}

TEST(PaletteGroupUniform, AUniformGroupPutsEveryColourInItsCell) {
  PaletteGroup group;
  ASSERT_TRUE(group.Open());
  group.Add(PaletteKind::Uniform);
  group.Add(MakeColor(1, 2, 3));  // free colours have no place of their own
  auto art = Painted({MakeColor(130, 120, 60), MakeColor(250, 250, 250)});
  group.Add(art.get());
  group.Close();
  for (int32_t cell = 0; cell < 256; ++cell) {
    // After the close each cell's colour sits at the cell's index, leaving no entry for the free
    // (1,2,3).
    EXPECT_EQ(group.GetColor(UniformCellIndex(cell)), UniformCellColor(cell)) << cell;
  }
  // (130,120,60) falls in cell 153, so its pixel becomes index 158; (250,250,250) becomes 255.
  EXPECT_EQ(art->GetPixelValue(0, 0), 158u);
  EXPECT_EQ(art->GetPixelValue(1, 0), 255u);
  EXPECT_EQ(group.MatchColor(MakeColor(130, 120, 60)), 158);
  // A uniform group builds no inverse table, yet MatchColor already answered 158.
  EXPECT_FALSE(group.BuildInverseTable());

  ASSERT_TRUE(group.Open());
  group.Remove(PaletteKind::Uniform);
  group.Close();
  EXPECT_EQ(group.uniform, 0);
  EXPECT_EQ(group.GetColor(255), kBlack);  // the specific white went too
}

TEST(PaletteGroupMatching, HueSaturationAndLightnessFollowTheirFormulas) {
  struct Case {
    Color colour;
    int32_t hue, saturation, lightness;
  } cases[] = {
      {MakeColor(4, 4, 4), 170, 0, 4},         {MakeColor(255, 0, 0), 0, 255, 128},
      {MakeColor(0, 255, 0), 85, 255, 128},    {MakeColor(0, 0, 255), 170, 255, 128},
      {MakeColor(255, 0, 128), 236, 255, 128}, {MakeColor(100, 50, 25), 14, 153, 63},
      {MakeColor(255, 255, 255), 170, 0, 255},
  };
  for (const Case& c : cases) {
    // Channels are on a 0..255 scale. For (100,50,25), lightness (100+25)/2 = 62.5 rounds to 63
    // and saturation 75/125*255 = 153; greys have saturation 0 and hue 170.
    HueSaturationLightness hsl = ColorToHsl(c.colour);
    EXPECT_EQ(hsl.hue, c.hue) << std::hex << c.colour;
    EXPECT_EQ(hsl.saturation, c.saturation) << std::hex << c.colour;
    EXPECT_EQ(hsl.lightness, c.lightness) << std::hex << c.colour;
  }
}

TEST(PaletteGroupMatching, TheInverseTableFindsTheNearestEntryAndTheLowestOnATie) {
  PaletteGroup group;
  // Before any table exists MatchColor answers -1.
  EXPECT_EQ(group.MatchColor(MakeColor(250, 0, 0)), -1);
  ASSERT_TRUE(group.Open());
  group.AddSpecific(9, MakeColor(250, 0, 0));
  group.AddSpecific(20, MakeColor(0, 0, 200));
  // Indices 20 and 30 hold the same blue.
  group.AddSpecific(30, MakeColor(0, 0, 200));
  group.Close();
  ASSERT_TRUE(group.BuildInverseTable());
  EXPECT_EQ(group.MatchColor(MakeColor(250, 0, 0)), 9);
  EXPECT_EQ(group.MatchColor(MakeColor(200, 10, 10)), 9);
  // (10,10,180) is equally near 20 and 30; the lower index wins.
  EXPECT_EQ(group.MatchColor(MakeColor(10, 10, 180)), 20);
  // Colours near white and black match the group's own 255 and 0.
  EXPECT_EQ(group.MatchColor(MakeColor(250, 250, 250)), 255);
  EXPECT_EQ(group.MatchColor(MakeColor(3, 3, 3)), 0);
  // A rebuild keeps the table in step with the new palette.
  ASSERT_TRUE(group.Open());
  group.RemoveSpecific(9);
  group.AddSpecific(40, MakeColor(250, 0, 0));
  group.Close();
  // After red moves from 9 to 40 the table answers 40 without a second BuildInverseTable call.
  EXPECT_EQ(group.MatchColor(MakeColor(250, 0, 0)), 40);
}

// ============================================================================
// The platform palette and the display's group
// ============================================================================

TEST(PaletteGroupDisplay, ThePlatformPaletteIsMadeOncePerCloseOnAPaletteDisplay) {
  DISPLAY* display = GetDisplay();
  int32_t saved = display->depth;
  PaletteGroup group;
  display->depth = 16;
  // No platform palette on a 16-bit display; at 8 bits one is made, and the next call returns the
  // same handle.
  EXPECT_EQ(group.GetPaletteHandle(), nullptr);
  display->depth = 8;
  Palette* handle = group.GetPaletteHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(group.GetPaletteHandle(), handle);
  PaletteColor entry;
  ASSERT_EQ(GetPaletteColors(handle, 255, 1, &entry), 1);
  EXPECT_EQ(entry.red, 255);
  // Nothing keeps it selected: the screen's context has its old palette back.
  EXPECT_EQ(SelectPalette(GetScreenDC(), nullptr), nullptr);
  ASSERT_TRUE(group.Open());
  // While open the group gives no handle; the close makes a new one holding (3,3,3) at 3.
  EXPECT_EQ(group.GetPaletteHandle(), nullptr);
  group.AddSpecific(3, MakeColor(3, 3, 3));
  group.Close();
  Palette* rebuilt = group.GetPaletteHandle();
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_EQ(GetPaletteColors(rebuilt, 3, 1, &entry), 1);
  EXPECT_EQ(entry.green, 3);
  display->depth = saved;
}

// Counts calls of the hook installed below.
int g_paletteChanges = 0;

TEST(PaletteGroupDisplay, DestroyingTheDisplaysGroupClearsIt) {
  DisplayPaletteHook previous = SetDisplayPaletteHook([] { ++g_paletteChanges; });
  auto* group = MEM_NEW(PaletteGroup, "PALETTEGROUP");
  SetDisplayPaletteGroup(group);
  EXPECT_EQ(GetDisplay()->paletteGroup, group);
  SetDisplayPaletteGroup(group);
  // Setting the same group again does not call the hook a second time.
  EXPECT_EQ(g_paletteChanges, 1);
  MEM_DELETE(group);
  // Deleting the display's group clears it from the display and calls the hook once more.
  EXPECT_EQ(GetDisplay()->paletteGroup, nullptr);
  EXPECT_EQ(g_paletteChanges, 2);
  // Puts back the earlier hook.
  SetDisplayPaletteHook(previous);
}

// ============================================================================
// The debugging window
// ============================================================================

struct ShowDriver {
  // Timer ticks handled so far, selecting what DriverProcedure does next.
  int32_t step = 0;
  // Window captions read at steps 1 and 2.
  std::vector<std::string> captions;
  // Whether the shown window held the mouse capture while a swatch was hovered.
  bool captured = false;
};
// Global because DriverProcedure is a plain window procedure with no other place to keep state.
ShowDriver g_driver;

std::string Caption(WindowHandle window) {
  char text[128] = {};
  GetWindowText(window, text, sizeof text);
  return text;
}

// On each timer tick drives the window opened by Show: step 0 hovers a swatch, step 1 reads the
// caption and capture and moves to x 600, step 2 reads the caption again, posts OK to the shown
// window and stops the timer. Ticks before that window exists do nothing, so the timer simply
// tries again.
MessageResult DriverProcedure(WindowHandle window, uint32_t message, MessageWord word,
                              MessageLong value) {
  if (message != kMessageTimer) return DefaultWindowProcedure(window, message, word, value);
  WindowHandle shown = FindTopLevelWindow(u"PALETTEGROUPShowClass");
  if (!shown) return 0;
  switch (g_driver.step++) {
    case 0:
      // Swatch 17: row 1, column 1.
      InjectMouse(shown, kMessageMouseMove, 40, 30);
      break;
    case 1:
      g_driver.captions.push_back(Caption(shown));
      g_driver.captured = GetCapture() == shown;
      // x 600 lies away from the swatches, so the caption should return to the title.
      InjectMouse(shown, kMessageMouseMove, 600, 30);
      break;
    default:
      g_driver.captions.push_back(Caption(shown));
      PostWindowMessage(shown, kMessageCommand, kCommandOk, 0);
      StopWindowTimer(window, 1);
      break;
  }
  return 0;
}

TEST(PaletteGroupShow, HoveringASwatchShowsItInTheCaption) {
  (void)kHeadless;
  WindowClass description;
  description.name = u"PaletteShowDriver";
  description.procedure = DriverProcedure;
  ASSERT_TRUE(RegisterWindowClass(description));
  WindowHandle driver =
      CreateWindowOfClass(u"PaletteShowDriver", u"", kStylePopup, 0, 0, 1, 1, {}, 0, nullptr);
  // Timer 1 on the driver does the hovering while Show runs.
  StartWindowTimer(driver, 1, 10);
  PaletteGroup group;
  ASSERT_TRUE(group.Open());
  group.AddSpecific(17, MakeColor(10, 20, 30));
  group.Close();
  group.Show(TXT("Board"));
  // Hovering shows the index and RGB before the title; moving away leaves the title alone.
  EXPECT_EQ(g_driver.captions, (std::vector<std::string>{"I=17, RGB=10,20,30 -- Board", "Board"}));
  EXPECT_TRUE(g_driver.captured);
  // No window holds the capture once Show has returned.
  EXPECT_FALSE(GetCapture());
  DestroyWindow(driver);
}

}  // namespace
