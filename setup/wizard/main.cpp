/*
 * Runs the wizard's install on a worker thread and sends its reports back. InstallWorker calls
 * InstallTarget once per chosen target, desktop first. InstallTarget publishes its receiver in
 * g_receiver and registers ReportProgress with the toolkit, which builds one UPDATESTATUS per
 * report and hands it to Deliver. Deliver tries a window, then a thread, then a callback, and
 * frees a status record itself when none is set. The worker clears g_receiver before posting
 * kCommandInstallDone, so a late report finds no receiver and is dropped.
 */
#include "setup/wizard/main.h"

#include <atomic>
#include <cstring>

#include "foundation/tl_memory.h"
#include "platform/messages.h"

namespace {

// The receiver of the install running now; one runs at a time.
std::atomic<const InstallReceiver*> g_receiver{nullptr};

// The first member that is set wins, even if others are set too; with none, a done command is
// simply dropped.
void Deliver(const InstallReceiver& receiver, uint16_t command, MessageLong value) {
  if (receiver.window)
    PostWindowMessage(receiver.window, kMessageCommand, command, value);
  else if (receiver.threadId)
    PostThreadMessage(receiver.threadId, kMessageCommand, command, value);
  else if (receiver.deliver)
    receiver.deliver(command, value, receiver.context);
  else if (command == kCommandUpdateStatus)
    ReleaseStatus(reinterpret_cast<UPDATESTATUS*>(value));
}

// Runs on the worker: one record per report, handed to the receiver.
void ReportProgress(int32_t kind, int32_t percent, const string& path, int32_t bar) {
  // A report arriving after the worker cleared the receiver is dropped, and no record is made.
  const InstallReceiver* receiver = g_receiver.load();
  if (!receiver) return;
  UPDATESTATUS* status = MEM_NEW(UPDATESTATUS, "UPDATESTATUS");
  if (!status) return;
  MEM_TARE(status);
  status->bar = bar;
  status->percent = percent;
  string text = StatusText(kind, percent, path);
  // One byte is held back and then zeroed, so a long line is cut at 255 characters and is always
  // terminated.
  std::strncpy(status->text, text.Narrow(), sizeof(status->text) - 1);
  status->text[sizeof(status->text) - 1] = 0;
  // The pointer travels as the message value; from here the receiver owns it.
  Deliver(*receiver, kCommandUpdateStatus, reinterpret_cast<MessageLong>(status));
}

// Returns false so a caller can set the reason and fail in one return statement.
bool Fail(InstallWork& work, const string& reason) {
  work.errorText = reason;
  return false;
}

}  // namespace

string StatusText(int32_t kind, int32_t percent, const string& path) {
  // Keeps what follows whichever separator comes last, so "a\b/c.exe" shows "c.exe".
  int32_t cut = std::max(path.FindLast('\\'), path.FindLast('/'));
  string name = path.Substring(static_cast<uint32_t>(cut + 1));
  // Any kind not listed, including saving the uninstall log, falls to kTextSavingUninstall.
  uint32_t text = kind == STATUS_INSTALLING         ? kTextInstalling
                  : kind == STATUS_CREATINGFOLDER   ? kTextCreatingFolder
                  : kind == STATUS_UPDATINGREGISTRY ? kTextUpdatingRegistry
                  : kind == STATUS_FINISHING        ? kTextFinishing
                                                    : kTextSavingUninstall;
  return sformat(StringId(text), percent, name);
}

void ReleaseStatus(UPDATESTATUS* status) {
  MEM_DELETE(status);
}

bool InstallTarget(InstallWork& work, SetupToolkit* toolkit, int32_t bar) {
  // Stored before the callback is registered, so the very first report already has a receiver.
  g_receiver.store(&work.receiver);
  toolkit->SetProgressCallback(ReportProgress, bar);

  // Without its log nothing the install makes could be undone, so a maker
  // folder that cannot be made ends the install before anything is.
  if (!toolkit->openjournal(kProductName))
    return Fail(work, sformat(StringId(kTextNoFolder), toolkit->GetFolder(FOLDER_MAKER)));
  // The game's own settings values are recorded so the uninstall deletes them too.
  toolkit->deletevalonuninstall(RegistryRoot::CurrentUser, "Software\\Qualen\\Vorlan", "Settings");
  toolkit->deletevalonuninstall(RegistryRoot::CurrentUser, "Software\\Qualen\\Vorlan", "SavedGame");
  toolkit->registerlanguage(kLanguageProduct);
  // The log is written out before any file is installed.
  if (!toolkit->RewriteLog()) return Fail(work, string(StringId(kTextNoUninstall)));

  string processor = toolkit->ProcessorKind();
  string gamePath = sformat(kGamePathFormat, toolkit->GetFolder(FOLDER_PROGRAMFILES), kProductName);
  // The game is taken from the payload entry for this target's processor kind.
  if (!toolkit->installfile(gamePath, work.payload, sformat(kGameEntryFormat, processor), 5, 95))
    return Fail(work, sformat(StringId(kTextNoFile), gamePath));
  string shortcut = sformat(kShortcutFormat, toolkit->GetFolder(FOLDER_PROGRAMS), kProductName);
  if (!toolkit->linkfile(shortcut, gamePath))
    return Fail(work, sformat(StringId(kTextNoFile), gamePath));
  if (!toolkit->finalize(work.payload, sformat(kUninstallerEntryFormat, processor), 2, 95, 100))
    return Fail(work, string(StringId(kTextNoUninstall)));
  return true;
}

uint32_t InstallWorker(void* parameter) {
  InstallWork& work = *static_cast<InstallWork*>(parameter);
  int32_t choice = work.targetChoice;
  bool ok = true;
  // With both targets the desktop goes first, and a failure there skips the handheld.
  if (choice == kInstallDesktop || choice == kInstallBoth)
    ok = InstallTarget(work, work.library->DesktopToolkit(), kDesktopBar);
  if (ok && (choice == kInstallBoth || choice == kInstallHandheld)) {
    SetupToolkit* device = work.library->DeviceToolkit();
    // Both targets put the handheld on the second bar; the handheld alone uses the first. Without
    // a device toolkit it fails, naming the game file.
    ok = device ? InstallTarget(work, device, choice == kInstallBoth ? kHandheldBar : kDesktopBar)
                : Fail(work, sformat(StringId(kTextNoFile), "vorlan.exe"));
  }
  // Cleared before the end is posted, so no report follows kCommandInstallDone.
  g_receiver.store(nullptr);
  Deliver(work.receiver, kCommandInstallDone, ok ? 1 : 0);
  // The thread's exit code mirrors the result: 0 for success, 1 for failure.
  return ok ? 0 : 1;
}

ThreadHandle StartInstallWorker(InstallWork* work) {
  // The work must outlive the thread, since the worker reads and writes it up to the final
  // Deliver.
  return StartThread(InstallWorker, work);
}
