#pragma once
// The game's sound effects: thirteen short sounds played on demand or at a
// frame of the board's script (timed events 9 and 10), and only while the
// player has sound effects switched on. The setting is read when a sound is
// due, not when it is scheduled.
//
// The effects themselves are loaded from the program's resources by the
// loader behind the logo screen. Until they are, every entry is empty and
// everything that would play one stays silent, which is also what a missing
// resource does.

#include "game/ui/display.h"
#include "platform/resource.h"

class SOUND;

// Loads the sound table from the program's resources; answers true (a
// missing sound is only silent). Entries already loaded are kept.
bool LoadSounds();
// The same from another module's resources (tools and tests).
bool LoadSoundsFrom(ResourceModule module);
// Cancels the scheduled sound events, then frees the table.
void FreeSounds();

// Starts a new playback of the entry (no looping) when it is loaded and
// sound effects are on.
void PlaySound(GameSound entry);
// Stops every playback of the entry when it is loaded.
void StopSound(GameSound entry);

// Events 9 and 10 as they are played.
void PlaySoundEvent(SOUND* sound);
void StopSoundEvent(SOUND* sound);
