/*
 * Runs the computer opponent for the command-line tool and plays whole games with it.
 * SearchReceiver owns a hidden 1x1 popup window that the search posts its answer to. Search starts
 * a search on that window and pumps messages until the answer arrives. PlayGame plays from the
 * starting position, asking Search for each side's move and applying it.
 */
#include "tools/analyze/play.h"

#include "foundation/tl_memory.h"
#include "game/flow/sequencer.h"
#include "platform/clock.h"

namespace {

constexpr char16_t kReceiverClass[] = u"VorlanAnalyzeReceiver";

bool RegisterReceiverClass() {
  // Registration runs once per process; every later receiver reuses its result, failure included.
  static const bool registered = [] {
    WindowClass description;
    description.name = kReceiverClass;
    description.procedure = DefaultWindowProcedure;
    return RegisterWindowClass(description);
  }();
  return registered;
}

// Frees a result that was posted before its search was stopped and still
// waits in the queue, which destroying the window would drop unread.
void DiscardLateResults(WindowHandle window) {
  Message message;
  while (PeekNextMessage(&message, true)) {
    if (message.window == window && message.message == kMessageCommand &&
        LowWord(message.word) == kCommandComputerMove) {
      MEM_DELETE(reinterpret_cast<MOVE*>(message.value));
    }
  }
}

double MillisecondsSince(uint64_t start) {
  return static_cast<double>(GetPerformanceCount() - start) * 1000.0 /
         static_cast<double>(GetPerformanceFrequency());
}

}  // namespace

SearchReceiver::SearchReceiver() {
  if (RegisterReceiverClass()) {
    window_ = CreateWindowOfClass(kReceiverClass, u"", kStylePopup, 0, 0, 1, 1, {}, 0, nullptr);
  }
}

SearchReceiver::~SearchReceiver() {
  // Stopping first means no new result can be posted after the queue has been drained below.
  StopSearch();
  if (!window_) return;
  DiscardLateResults(window_);
  DestroyWindow(window_);
}

bool SearchReceiver::Search(const BoardPosition& position, const LegalMoveList& list,
                            int32_t strength, MOVE& move, double& milliseconds) {
  if (!window_) return false;
  uint64_t start = GetPerformanceCount();
  if (!StartSearch(window_, position, list, strength)) return false;
  Message message;
  // Other messages are dispatched so the window system keeps running; the loop ends without an
  // answer only when GetNextMessage returns false.
  while (GetNextMessage(&message)) {
    if (message.window == window_ && message.message == kMessageCommand &&
        LowWord(message.word) == kCommandComputerMove) {
      milliseconds = MillisecondsSince(start);
      MOVE* posted = reinterpret_cast<MOVE*>(message.value);
      // The posted MOVE belongs to the receiver, so it is copied and then freed; selfplay's
      // live-block check would count it otherwise.
      move = *posted;
      MEM_DELETE(posted);
      return true;
    }
    DispatchWindowMessage(message);
  }
  StopSearch();
  DiscardLateResults(window_);
  return false;
}

PlayedGame PlayGame(SearchReceiver& receiver, const int32_t strengths[2], int32_t maxPlies,
                    AfterMoveFunction afterMove, void* context) {
  PlayedGame game{};
  BoardPosition position{0, 0, 1, 15, 15};
  LegalMoveList list{};
  for (int32_t ply = 0; ply < maxPlies && !WinnerOf(position.mask1, position.mask2); ++ply) {
    PlayedMove played{};
    played.side = position.side;
    GenerateMoves(list, position);
    // With no legal move, played.move stays zeroed (to 0, which the tool prints as a pass) and no
    // statistics are read.
    if (list.count != 0) {
      // The game flow checks a posted move the same way before it plays it.
      if (!receiver.Search(position, list, strengths[position.side - 1], played.move,
                           played.milliseconds) ||
          !IsLegalMove(list, played.move)) {
        game.failed = true;
        break;
      }
      played.statistics = LastSearchStatistics();
    }
    ApplyMove(position, played.move);
    game.moves.push_back(played);
    if (afterMove) afterMove(played, position, context);
  }
  ReleaseMoveList(list);
  game.final = position;
  // 0 when the ply limit or a failed search ended the game.
  game.winner = WinnerOf(position.mask1, position.mask2);
  return game;
}
