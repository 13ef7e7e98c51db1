#include "rdp/session.hpp"

#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/channels/rdpdr.h>
#include <freerdp/client.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/client/disp.h>
#include <freerdp/client/rdpsnd.h>
#include <freerdp/codec/color.h>
#include <freerdp/codecs.h>
#include <freerdp/error.h>
#include <freerdp/event.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/region.h>
#include <freerdp/graphics.h>
#include <freerdp/input.h>
#include <freerdp/settings.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <winpr/synch.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "i18n/translate.hpp"
#include "rdp/device_channel.hpp"
#include "rdp/drive.hpp"
#include "rdp/errors.hpp"
#include "rdp/freerdp_log.hpp"
#include "rdp/input_map.hpp"
#include "rdp/relay.hpp"

// Exported by FreeRDP's client library (2.x) without a declaration in its installed headers.
extern "C" rdpContext* freerdp_rdpsnd_get_context(rdpsndPlugin* plugin);

namespace pallwyn::rdp {

RdpTrust::Answer InputQueueTrust::answer(const std::string& fingerprint) {
  if (ask_) ask_(fingerprint);
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Answer::Unanswered;
    auto event = input_->pop_for(left);
    if (!event) {
      if (input_->closed_and_empty()) return Answer::Refused;
      continue;
    }
    if (auto* a = std::get_if<input::CertAnswer>(&*event))
      return a->accept ? Answer::Accepted : Answer::Refused;
    if (std::holds_alternative<input::Close>(*event)) return Answer::Refused;
  }
}

namespace {

using Clock = std::chrono::steady_clock;
// Changes go out on the pass that drew them; waiting to gather more only delayed each picture.
constexpr auto kFlushPeriod = std::chrono::milliseconds(0);
constexpr int kInputsPerPass = 256;
constexpr auto kClipboardPeriod = std::chrono::seconds(1);
// The longest the server's updates wait in the socket for a window that does not draw, so the
// connection and its channels are still served.
constexpr auto kHoldLimit = std::chrono::milliseconds(100);
constexpr const char* kSoundSubsystem = "pallwyn";
// Updates the session could not use, one after the other, that it skips before it gives up.
constexpr int kFailedUpdatesLimit = 20;
// What a shared folder is called in FreeRDP's settings: only our own device entry reads it. It
// names no real folder, so FreeRDP's built-in drive (should it ever be asked instead) shares
// nothing.
constexpr std::string_view kDrivePathPrefix = "/nonexistent/pallwyn-share/";

class Session;

struct Context {
  rdpClientContext common;
  Session* session;
};

struct Pointer {
  rdpPointer base;
  std::uint8_t* rgba;  // malloc'd, width × height × 4
};

Session* session_of(rdpContext* context) { return reinterpret_cast<Context*>(context)->session; }

// Work handed from FreeRDP's channel threads to the session thread.
class Posted {
 public:
  Posted() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Posted() {
    if (event_) CloseHandle(event_);
  }
  // The event is set exactly while items wait (both under the lock), so a pass with nothing
  // posted costs no system call.
  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(fn));
    if (items_.size() == 1) SetEvent(event_);
  }
  void run_all() {
    std::deque<std::function<void()>> items;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) return;
      items.swap(items_);
      ResetEvent(event_);
    }
    for (auto& fn : items) fn();
  }
  HANDLE handle() const { return event_; }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> items_;
  HANDLE event_;
};

std::string size_limit_text(std::uint32_t w, std::uint32_t h) {
  return tr("o servidor pediu uma área de trabalho de {}x{}, acima do limite de {} pixels por lado",
            w, h, kMaxDesktopSide);
}

// The clipboard channel as the core sees it: FreeRDP's cliprdr client context, used on the
// session thread once the channel has connected.
class CliprdrChannel final : public ClipboardChannel, public ClipboardEvents {
 public:
  explicit CliprdrChannel(RdpSink* sink) : sink_(sink) {}
  CliprdrClientContext* context = nullptr;
  bool monitor_ready = false;

  bool ready() const override { return context && monitor_ready; }
  VoidResult send_format_list(const std::vector<ClipboardFormat>& formats) override {
    if (!context) return {};
    std::vector<CLIPRDR_FORMAT> list;
    for (const auto& f : formats) list.push_back({f.id, nullptr});
    CLIPRDR_FORMAT_LIST msg{};
    msg.msgType = CB_FORMAT_LIST;
    msg.numFormats = static_cast<UINT32>(list.size());
    msg.formats = list.data();
    return check(context->ClientFormatList(context, &msg));
  }
  VoidResult request_format(std::uint32_t format) override {
    if (!context) return {};
    CLIPRDR_FORMAT_DATA_REQUEST msg{};
    msg.msgType = CB_FORMAT_DATA_REQUEST;
    msg.requestedFormatId = format;
    return check(context->ClientFormatDataRequest(context, &msg));
  }
  VoidResult send_format_data(std::optional<std::span<const std::uint8_t>> data) override {
    CLIPRDR_FORMAT_DATA_RESPONSE msg{};
    msg.msgType = CB_FORMAT_DATA_RESPONSE;
    msg.msgFlags = data ? CB_RESPONSE_OK : CB_RESPONSE_FAIL;
    msg.dataLen = data ? static_cast<UINT32>(data->size()) : 0;
    msg.requestedFormatData = data ? data->data() : nullptr;
    return check(context->ClientFormatDataResponse(context, &msg));
  }
  VoidResult request_file_contents(const FileContentsRequest& r) override {
    if (!context) return {};
    CLIPRDR_FILE_CONTENTS_REQUEST msg{};
    msg.msgType = CB_FILECONTENTS_REQUEST;
    msg.streamId = r.stream_id;
    msg.listIndex = r.lindex;
    msg.dwFlags = r.flags;
    msg.nPositionLow = static_cast<UINT32>(r.position & 0xFFFFFFFF);
    msg.nPositionHigh = static_cast<UINT32>(r.position >> 32);
    msg.cbRequested = r.requested;
    msg.haveClipDataId = r.clip_data_id.has_value();
    msg.clipDataId = r.clip_data_id.value_or(0);
    return check(context->ClientFileContentsRequest(context, &msg));
  }
  VoidResult send_file_contents(std::uint32_t stream_id,
                                std::optional<std::span<const std::uint8_t>> data) override {
    CLIPRDR_FILE_CONTENTS_RESPONSE msg{};
    msg.msgType = CB_FILECONTENTS_RESPONSE;
    msg.msgFlags = data ? CB_RESPONSE_OK : CB_RESPONSE_FAIL;
    msg.streamId = stream_id;
    msg.cbRequested = data ? static_cast<UINT32>(data->size()) : 0;
    msg.requestedData = data ? data->data() : nullptr;
    return check(context->ClientFileContentsResponse(context, &msg));
  }
  void on_clipboard_ready() override { sink_->on_clipboard_ready(); }
  void on_clipboard_files(const ClipboardFilesEvent& e) override { sink_->on_clipboard_files(e); }

  // What the stack does itself in the channel's start: capabilities and temporary directory.
  void start() {
    if (!context) return;
    CLIPRDR_GENERAL_CAPABILITY_SET general{};
    general.capabilitySetType = CB_CAPSTYPE_GENERAL;
    general.capabilitySetLength = CB_CAPSTYPE_GENERAL_LEN;
    general.version = CB_CAPS_VERSION_2;
    // Long format names are the stack's own part: without them a server may name its formats
    // with blanks (xrdp does), and the file list, found by its name, is never seen.
    general.generalFlags = kClipboardCapabilityFlags | CB_USE_LONG_FORMAT_NAMES;
    CLIPRDR_CAPABILITIES caps{};
    caps.msgType = CB_CLIP_CAPS;
    caps.cCapabilitiesSets = 1;
    caps.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET*>(&general);
    context->ClientCapabilities(context, &caps);
    CLIPRDR_TEMP_DIRECTORY dir{};
    dir.msgType = CB_TEMP_DIRECTORY;
    std::memcpy(dir.szTempDir, kClipboardTempDir.data(), kClipboardTempDir.size());
    context->TempDirectory(context, &dir);
    monitor_ready = true;
  }

 private:
  static VoidResult check(UINT rc) {
    if (rc == CHANNEL_RC_OK) return {};
    return fail(AppError::msg(fill_placeholders("cliprdr error {}", {std::to_string(rc)})));
  }
  RdpSink* sink_;
};

class Session {
 public:
  explicit Session(const RdpSessionParams& p) : p_(p), input_state_{} {}

  RdpOutcome run();

  // FreeRDP callbacks (session thread unless noted).
  BOOL pre_connect();
  BOOL post_connect();
  void post_disconnect();
  int verify_certificate(const BYTE* pem, size_t length);
  BOOL begin_paint();
  BOOL bitmap_update(const BITMAP_UPDATE* update);
  BOOL end_paint();
  BOOL desktop_resize();
  BOOL pointer_new(rdpPointer* pointer);
  BOOL pointer_set(const rdpPointer* pointer);
  BOOL pointer_null();
  BOOL pointer_default();
  void channel_connected(const ChannelConnectedEventArgs* e);        // any thread
  void channel_disconnected(const ChannelDisconnectedEventArgs* e);  // any thread
  void display_caps();                                               // any thread
  // Channel handlers: FreeRDP calls them on its channel threads; the work is posted to the
  // session thread, which owns the clipboard state and the drive backend.
  void clipboard_message(ClipboardMessage m) {
    posted_.post([this, m = std::move(m)] { run_clipboard(m); });
  }
  void clipboard_connected(CliprdrClientContext* c);
  void drive_irp(std::uint32_t device_id, IRP* irp);
  void audio(AudioBlock block) {
    posted_.post([this, b = std::move(block)] { p_.sink->on_audio(b); });
  }
  const ChannelPlan& plan() const { return plan_; }

 private:
  struct Attempt {
    bool connected = false;
    std::optional<std::string> failure;  // when not connected
    ErrorKind failure_kind = ErrorKind::Other;
    bool fall_back_to_legacy = false;
  };
  Attempt connect_attempt(SecurityProtocols protocols);
  RdpOutcome active_loop();
  void log(std::string_view line) const {
    if (p_.log) p_.log(line);
  }
  void apply_input(const RdpInput& event);
  void send_calls(const std::vector<InputCall>& calls);
  void resize_request(std::uint16_t width, std::uint16_t height);
  void flush();
  void schedule_flush();
  void fail(std::string text) {
    if (!fatal_) fatal_ = std::move(text);
  }
  std::optional<std::string> outcome_reason_after_loop();
  // One more update that could not be used; the session ends at the limit.
  void update_failed(const std::string& what);
  std::string lost_connection_text();
  bool server_closed() const;  // the server's socket has ended, nothing left unread

  const RdpSessionParams& p_;
  std::unique_ptr<DirectDialer> own_dialer_;
  std::unique_ptr<RdpRelay> relay_;
  rdpContext* context_ = nullptr;
  freerdp* instance_ = nullptr;
  Posted posted_;
  std::optional<std::string> fatal_;  // our own reason to stop, before FreeRDP's
  bool certificate_rejected_ = false;
  bool cancelled_ = false;
  bool user_closed_ = false;
  bool certificate_accepted_ = false;  // in this attempt

  DirtyList dirty_;
  // The tab's picture, when FreeRDP's gdi decodes straight into it; its lock is held from the
  // start of an update to its end.
  Picture* picture_ = nullptr;
  pBitmapUpdate gdi_bitmap_update_ = nullptr;  // FreeRDP's own, for what ours leaves to it
  std::optional<Picture::Access> painting_;
  std::optional<Clock::time_point> held_since_;  // the window has a whole update to draw
  bool painted_since_done_ = false;
  // Updates that could not be used (a rectangle skipped, a PDU FreeRDP refused), in a row.
  int failed_updates_ = 0;
  int skipped_in_update_ = 0;  // rectangles of the update being painted
  void update_done_when_drained();
  std::optional<AckWindow> window_;
  std::optional<Clock::time_point> next_flush_;
  InputState input_state_;
  DispClientContext* disp_ = nullptr;  // session thread only
  bool disp_ready_ = false;

  void run_clipboard(const ClipboardMessage& m);
  ChannelPlan plan_;
  CliprdrChannel cliprdr_{p_.sink};  // session thread only
  std::unique_ptr<ClipboardCore> clipboard_;
  std::optional<Clock::time_point> next_clipboard_tick_;
  std::unique_ptr<DrivesBackend> drives_;
};

// ---- FreeRDP glue ---------------------------------------------------------------------------

BOOL cb_pre_connect(freerdp* instance) { return session_of(instance->context)->pre_connect(); }
BOOL cb_post_connect(freerdp* instance) { return session_of(instance->context)->post_connect(); }
void cb_post_disconnect(freerdp* instance) { session_of(instance->context)->post_disconnect(); }
int cb_verify_x509(freerdp* instance, const BYTE* data, size_t length, const char*, UINT16, DWORD) {
  return session_of(instance->context)->verify_certificate(data, length);
}
DWORD cb_verify_ex(freerdp*, const char*, UINT16, const char*, const char*, const char*,
                   const char*, DWORD) {
  return 0;  // every certificate goes through the X.509 callback
}
DWORD cb_verify_changed_ex(freerdp*, const char*, UINT16, const char*, const char*, const char*,
                           const char*, const char*, const char*, const char*, DWORD) {
  return 0;
}
BOOL cb_authenticate(freerdp*, char**, char**, char**) { return FALSE; }
int cb_logon_error_info(freerdp*, UINT32, UINT32) { return 1; }
BOOL cb_begin_paint(rdpContext* c) { return session_of(c)->begin_paint(); }
BOOL cb_bitmap_update(rdpContext* c, const BITMAP_UPDATE* u) {
  return session_of(c)->bitmap_update(u);
}
BOOL cb_end_paint(rdpContext* c) { return session_of(c)->end_paint(); }
BOOL cb_desktop_resize(rdpContext* c) { return session_of(c)->desktop_resize(); }
BOOL cb_play_sound(rdpContext*, const PLAY_SOUND_UPDATE*) { return TRUE; }
BOOL cb_pointer_new(rdpContext* c, rdpPointer* p) { return session_of(c)->pointer_new(p); }
void cb_pointer_free(rdpContext*, rdpPointer* p) {
  auto* ours = reinterpret_cast<Pointer*>(p);
  std::free(ours->rgba);
  ours->rgba = nullptr;
}
BOOL cb_pointer_set(rdpContext* c, const rdpPointer* p) { return session_of(c)->pointer_set(p); }
BOOL cb_pointer_null(rdpContext* c) { return session_of(c)->pointer_null(); }
BOOL cb_pointer_default(rdpContext* c) { return session_of(c)->pointer_default(); }
BOOL cb_pointer_position(rdpContext*, UINT32, UINT32) { return TRUE; }
void cb_channel_connected(void* c, ChannelConnectedEventArgs* e) {
  session_of(static_cast<rdpContext*>(c))->channel_connected(e);
}
void cb_channel_disconnected(void* c, ChannelDisconnectedEventArgs* e) {
  session_of(static_cast<rdpContext*>(c))->channel_disconnected(e);
}
UINT cb_display_caps(DispClientContext* disp, UINT32, UINT32, UINT32) {
  static_cast<Session*>(disp->custom)->display_caps();
  return CHANNEL_RC_OK;  // the capabilities need no answer; layouts follow on "resize"
}

BOOL client_new(freerdp* instance, rdpContext*) {
  instance->PreConnect = cb_pre_connect;
  instance->PostConnect = cb_post_connect;
  instance->PostDisconnect = cb_post_disconnect;
  instance->VerifyX509Certificate = cb_verify_x509;
  instance->VerifyCertificateEx = cb_verify_ex;
  instance->VerifyChangedCertificateEx = cb_verify_changed_ex;
  instance->Authenticate = cb_authenticate;
  instance->GatewayAuthenticate = cb_authenticate;
  instance->LogonErrorInfo = cb_logon_error_info;
  return TRUE;
}
void client_free(freerdp*, rdpContext*) {}

bool load_static_channel(rdpChannels* channels, rdpSettings* settings, const char* name,
                         void* data) {
  auto entry_ex = reinterpret_cast<PVIRTUALCHANNELENTRYEX>(
      reinterpret_cast<void*>(freerdp_load_channel_addin_entry(
          name, nullptr, nullptr, FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX)));
  if (entry_ex) return freerdp_channels_client_load_ex(channels, settings, entry_ex, data) == 0;
  auto entry =
      freerdp_load_channel_addin_entry(name, nullptr, nullptr, FREERDP_ADDIN_CHANNEL_STATIC);
  return entry && freerdp_channels_client_load(channels, settings, entry, data) == 0;
}

// ---- channel handlers -----------------------------------------------------------------------

Session* clip_session(CliprdrClientContext* c) { return static_cast<Session*>(c->custom); }

UINT cb_clip_monitor_ready(CliprdrClientContext* c, const CLIPRDR_MONITOR_READY*) {
  clip_session(c)->clipboard_message(clip::Ready{});
  clip_session(c)->clipboard_message(clip::FormatListRequested{});
  return CHANNEL_RC_OK;
}
UINT cb_clip_server_caps(CliprdrClientContext* c, const CLIPRDR_CAPABILITIES* caps) {
  const auto* at = reinterpret_cast<const BYTE*>(caps->capabilitySets);
  for (UINT32 i = 0; at && i < caps->cCapabilitiesSets; ++i) {
    const auto* set = reinterpret_cast<const CLIPRDR_CAPABILITY_SET*>(at);
    if (set->capabilitySetType == CB_CAPSTYPE_GENERAL) {
      const auto* general = reinterpret_cast<const CLIPRDR_GENERAL_CAPABILITY_SET*>(set);
      clip_session(c)->clipboard_message(
          clip::CapabilitiesNegotiated{general->generalFlags & kClipboardCapabilityFlags});
    }
    if (set->capabilitySetLength == 0) break;
    at += set->capabilitySetLength;
  }
  return CHANNEL_RC_OK;
}
UINT cb_clip_format_list(CliprdrClientContext* c, const CLIPRDR_FORMAT_LIST* list) {
  std::vector<ClipboardFormat> formats;
  for (UINT32 i = 0; i < list->numFormats; ++i)
    formats.push_back({list->formats[i].formatId,
                       list->formats[i].formatName ? list->formats[i].formatName : ""});
  // The list is acknowledged before anything is asked of it.
  CLIPRDR_FORMAT_LIST_RESPONSE ok{};
  ok.msgType = CB_FORMAT_LIST_RESPONSE;
  ok.msgFlags = CB_RESPONSE_OK;
  c->ClientFormatListResponse(c, &ok);
  clip_session(c)->clipboard_message(scan_remote_formats(formats));
  return CHANNEL_RC_OK;
}
UINT cb_clip_format_list_response(CliprdrClientContext*, const CLIPRDR_FORMAT_LIST_RESPONSE*) {
  return CHANNEL_RC_OK;
}
UINT cb_clip_data_request(CliprdrClientContext* c, const CLIPRDR_FORMAT_DATA_REQUEST* r) {
  clip_session(c)->clipboard_message(clip::FormatDataRequest{r->requestedFormatId});
  return CHANNEL_RC_OK;
}
UINT cb_clip_data_response(CliprdrClientContext* c, const CLIPRDR_FORMAT_DATA_RESPONSE* r) {
  clip::FormatDataResponse m;
  if (!(r->msgFlags & CB_RESPONSE_FAIL))
    m.data = std::vector<std::uint8_t>(
        r->requestedFormatData, r->requestedFormatData + (r->requestedFormatData ? r->dataLen : 0));
  clip_session(c)->clipboard_message(std::move(m));
  return CHANNEL_RC_OK;
}
UINT cb_clip_contents_request(CliprdrClientContext* c, const CLIPRDR_FILE_CONTENTS_REQUEST* r) {
  FileContentsRequest q;
  q.stream_id = r->streamId;
  q.lindex = r->listIndex;
  q.flags = r->dwFlags;
  q.position = std::uint64_t(r->nPositionHigh) << 32 | r->nPositionLow;
  q.requested = r->cbRequested;
  if (r->haveClipDataId) q.clip_data_id = r->clipDataId;
  clip_session(c)->clipboard_message(clip::FileContentsRequestMsg{q});
  return CHANNEL_RC_OK;
}
UINT cb_clip_contents_response(CliprdrClientContext* c, const CLIPRDR_FILE_CONTENTS_RESPONSE* r) {
  clip::FileContentsResponse m;
  m.stream_id = r->streamId;
  if (r->requestedData) m.data.assign(r->requestedData, r->requestedData + r->cbRequested);
  clip_session(c)->clipboard_message(std::move(m));
  return CHANNEL_RC_OK;
}
UINT cb_clip_lock(CliprdrClientContext*, const CLIPRDR_LOCK_CLIPBOARD_DATA*) {
  return CHANNEL_RC_OK;
}
UINT cb_clip_unlock(CliprdrClientContext*, const CLIPRDR_UNLOCK_CLIPBOARD_DATA*) {
  return CHANNEL_RC_OK;
}

// A shared folder as a device of FreeRDP's device redirection channel. Standard layout, the
// DEVICE first, as the channel expects.
struct DriveDevice {
  DEVICE base;
  Session* session;
  std::uint32_t planned_id;
};

UINT drive_irp_request(DEVICE* device, IRP* irp) {
  auto* d = reinterpret_cast<DriveDevice*>(device);
  d->session->drive_irp(d->planned_id, irp);
  return CHANNEL_RC_OK;
}
UINT drive_free(DEVICE* device) {
  auto* d = reinterpret_cast<DriveDevice*>(device);
  Stream_Free(d->base.data, TRUE);
  std::free(const_cast<char*>(d->base.name));
  delete d;
  return CHANNEL_RC_OK;
}

UINT drive_entry(PDEVICE_SERVICE_ENTRY_POINTS ep) {
  auto* drive = reinterpret_cast<RDPDR_DRIVE*>(ep->device);
  if (!drive || !drive->Path || !ep->rdpcontext ||
      std::string_view(drive->Path).substr(0, kDrivePathPrefix.size()) != kDrivePathPrefix)
    return ERROR_INVALID_PARAMETER;
  Session* session = session_of(ep->rdpcontext);
  const std::size_t index = std::strtoul(drive->Path + kDrivePathPrefix.size(), nullptr, 10);
  if (index >= session->plan().drives.size()) return ERROR_INVALID_PARAMETER;
  const PlannedDrive& planned = session->plan().drives[index];
  auto* d = new DriveDevice{};
  d->session = session;
  d->planned_id = planned.device_id;
  d->base.type = RDPDR_DTYP_FILESYSTEM;
  d->base.name = strdup(planned.name.c_str());
  d->base.data = Stream_New(nullptr, planned.name.size() + 1);
  if (!d->base.name || !d->base.data) {
    drive_free(&d->base);
    return CHANNEL_RC_NO_MEMORY;
  }
  Stream_Write(d->base.data, planned.name.c_str(), planned.name.size() + 1);
  d->base.IRPRequest = drive_irp_request;
  d->base.Free = drive_free;
  const UINT rc = ep->RegisterDevice(ep->devman, &d->base);
  if (rc != CHANNEL_RC_OK) drive_free(&d->base);
  return rc;
}

// The audio output device: negotiation and volume are kept here (the channel's thread); the
// blocks go to the session thread.
struct SoundDevice {
  rdpsndDevicePlugin base;
  Session* session;
  Sound sound;
  std::size_t format_index;
};
SoundDevice* sound_of(rdpsndDevicePlugin* d) { return reinterpret_cast<SoundDevice*>(d); }
SoundFormat sound_format(const AUDIO_FORMAT* f) {
  return {f->wFormatTag,      f->nChannels,   f->nSamplesPerSec,
          f->nAvgBytesPerSec, f->nBlockAlign, f->wBitsPerSample};
}
BOOL sound_supported(rdpsndDevicePlugin*, const AUDIO_FORMAT* f) {
  return f && sound_format_index(sound_format(f)).has_value();
}
BOOL sound_open(rdpsndDevicePlugin* d, const AUDIO_FORMAT* f, UINT32) {
  sound_of(d)->format_index =
      f ? sound_format_index(sound_format(f)).value_or(kSoundFormats.size()) : kSoundFormats.size();
  return TRUE;
}
UINT32 sound_get_volume(rdpsndDevicePlugin* d) {
  const Sound& s = sound_of(d)->sound;
  return UINT32(s.left()) | UINT32(s.right()) << 16;
}
BOOL sound_set_volume(rdpsndDevicePlugin* d, UINT32 value) {
  sound_of(d)->sound.set_volume(value);
  return TRUE;
}
UINT sound_play(rdpsndDevicePlugin* d, const BYTE* data, size_t size) {
  SoundDevice* s = sound_of(d);
  if (auto block = s->sound.play(s->format_index, {data, size}))
    s->session->audio(std::move(*block));
  return 0;
}
void sound_close(rdpsndDevicePlugin*) {}
void sound_free(rdpsndDevicePlugin* d) { delete sound_of(d); }

UINT sound_entry(PFREERDP_RDPSND_DEVICE_ENTRY_POINTS ep) {
  rdpContext* context = freerdp_rdpsnd_get_context(ep->rdpsnd);
  if (!context) return ERROR_INVALID_PARAMETER;
  auto* d = new SoundDevice{};
  d->session = session_of(context);
  d->format_index = kSoundFormats.size();
  d->base.FormatSupported = sound_supported;
  d->base.Open = sound_open;
  d->base.GetVolume = sound_get_volume;
  d->base.SetVolume = sound_set_volume;
  d->base.Play = sound_play;
  d->base.Close = sound_close;
  d->base.Free = sound_free;
  ep->pRegisterRdpsndDevice(ep->rdpsnd, &d->base);
  return CHANNEL_RC_OK;
}

// FreeRDP looks channel add-ins up through one process-wide provider, which creating a client
// context resets to the built-in table. Ours answers for our drive and sound devices and hands
// every other name to the built-in table.
PVIRTUALCHANNELENTRY addin_provider(LPCSTR name, LPCSTR subsystem, LPCSTR type, DWORD flags) {
  const auto is = [](LPCSTR a, const char* b) { return a && std::strcmp(a, b) == 0; };
  if (is(name, "drive") && is(type, "DeviceServiceEntry"))
    return reinterpret_cast<PVIRTUALCHANNELENTRY>(reinterpret_cast<void*>(drive_entry));
  if (is(name, "rdpsnd") && is(subsystem, kSoundSubsystem))
    return reinterpret_cast<PVIRTUALCHANNELENTRY>(reinterpret_cast<void*>(sound_entry));
  return freerdp_channels_load_static_addin_entry(name, subsystem, type, flags);
}

rdpContext* new_client_context(RDP_CLIENT_ENTRY_POINTS* entry) {
  static std::mutex provider_mutex;
  std::lock_guard lock(provider_mutex);
  rdpContext* context = freerdp_client_context_new(entry);
  freerdp_register_addin_provider(addin_provider, 0);
  return context;
}

// ---- connection -----------------------------------------------------------------------------

BOOL Session::pre_connect() {
  rdpSettings* settings = context_->settings;
  char disp_name[] = "disp";
  char* disp_argv[] = {disp_name};
  char drdynvc_name[] = "drdynvc";
  char* drdynvc_argv[] = {drdynvc_name};
  if (!freerdp_client_add_dynamic_channel(settings, 1, disp_argv)) return FALSE;
  if (!freerdp_client_add_static_channel(settings, 1, drdynvc_argv)) return FALSE;
  if (!load_static_channel(context_->channels, settings, "drdynvc", settings)) return FALSE;

  if (!freerdp_settings_set_bool(settings, FreeRDP_RedirectClipboard, TRUE)) return FALSE;
  if (!load_static_channel(context_->channels, settings, "cliprdr", settings)) return FALSE;

  if (plan_.device_redirection) {
    if (!freerdp_settings_set_bool(settings, FreeRDP_DeviceRedirection, TRUE) ||
        !freerdp_settings_set_string(settings, FreeRDP_ComputerName,
                                     plan_.redirection_computer_name.c_str()))
      return FALSE;
    for (std::size_t i = 0; i < plan_.drives.size(); ++i) {
      auto* drive = static_cast<RDPDR_DRIVE*>(std::calloc(1, sizeof(RDPDR_DRIVE)));
      if (!drive) return FALSE;
      drive->Type = RDPDR_DTYP_FILESYSTEM;
      drive->Name = strdup(plan_.drives[i].name.c_str());
      drive->Path = strdup((std::string(kDrivePathPrefix) + std::to_string(i)).c_str());
      if (!drive->Name || !drive->Path ||
          !freerdp_device_collection_add(settings, reinterpret_cast<RDPDR_DEVICE*>(drive))) {
        std::free(drive->Name);
        std::free(drive->Path);
        std::free(drive);
        return FALSE;
      }
    }
    if (!load_device_channel(context_->channels, settings)) return FALSE;
  }
  if (plan_.audio_output) {
    char snd_name[] = "rdpsnd";
    std::string sys = std::string("sys:") + kSoundSubsystem;
    char* snd_argv[] = {snd_name, sys.data()};
    if (!freerdp_client_add_static_channel(settings, 2, snd_argv)) return FALSE;
    ADDIN_ARGV* args = freerdp_static_channel_collection_find(settings, "rdpsnd");
    if (!args || !load_static_channel(context_->channels, settings, "rdpsnd", args)) return FALSE;
  }
  PubSub_SubscribeChannelConnected(context_->pubSub, cb_channel_connected);
  PubSub_SubscribeChannelDisconnected(context_->pubSub, cb_channel_disconnected);
  return TRUE;
}

BOOL Session::post_connect() {
  rdpSettings* s = context_->settings;
  const std::uint32_t w = s->DesktopWidth, h = s->DesktopHeight;
  if (w > kMaxDesktopSide || h > kMaxDesktopSide) {
    fail(size_limit_text(w, h));
    return FALSE;
  }
  picture_ = w > 0 && h > 0 ? p_.sink->picture() : nullptr;
  if (picture_) {
    // Decoded straight into the tab's picture: no framebuffer of FreeRDP's own to copy from.
    p_.sink->resize_picture(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
    auto a = picture_->access();
    if (a.width() != w || a.height() != h ||
        !gdi_init_ex(instance_, PIXEL_FORMAT_BGRA32, static_cast<UINT32>(a.stride()), a.data(),
                     nullptr))
      return FALSE;
  } else {
    if (!gdi_init(instance_, PIXEL_FORMAT_BGRA32)) return FALSE;
    rdpGdi* gdi = context_->gdi;
    std::memset(gdi->primary_buffer, 0, std::size_t(gdi->stride) * gdi->height);
  }

  rdpPointer pointer{};
  pointer.size = sizeof(Pointer);
  pointer.New = cb_pointer_new;
  pointer.Free = cb_pointer_free;
  pointer.Set = cb_pointer_set;
  pointer.SetNull = cb_pointer_null;
  pointer.SetDefault = cb_pointer_default;
  pointer.SetPosition = cb_pointer_position;
  graphics_register_pointer(context_->graphics, &pointer);

  rdpUpdate* update = context_->update;
  gdi_bitmap_update_ = update->BitmapUpdate;
  update->BitmapUpdate = cb_bitmap_update;
  update->BeginPaint = cb_begin_paint;
  update->EndPaint = cb_end_paint;
  update->DesktopResize = cb_desktop_resize;
  update->PlaySound = cb_play_sound;
  return TRUE;
}

void Session::post_disconnect() {
  PubSub_UnsubscribeChannelConnected(context_->pubSub, cb_channel_connected);
  PubSub_UnsubscribeChannelDisconnected(context_->pubSub, cb_channel_disconnected);
  painting_.reset();
  gdi_free(instance_);
}

int Session::verify_certificate(const BYTE* pem, size_t length) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem, static_cast<int>(length)),
                                                BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
  if (!cert) {
    fail(tr("certificado inválido: {}", "PEM"));
    return 0;
  }
  unsigned char* der = nullptr;
  const int der_len = i2d_X509(cert.get(), &der);
  if (der_len <= 0) {
    fail(tr("certificado inválido: {}", "DER"));
    return 0;
  }
  const std::string fingerprint = certificate_fingerprint(
      std::span<const std::uint8_t>(der, static_cast<std::size_t>(der_len)));
  OPENSSL_free(der);
  log("TLS ok (OpenSSL)");
  bool accepted = false;
  {
    RdpRelay::DeadlinePause waiting_for_the_user(relay_.get());
    accepted = p_.trust && p_.trust->confirm(fingerprint);
  }
  if (accepted) {
    certificate_accepted_ = true;
    return 2;  // for this session only
  }
  certificate_rejected_ = true;
  return 0;
}

Session::Attempt Session::connect_attempt(SecurityProtocols protocols) {
  Attempt result;
  RdpRelay::Options ro;
  ro.host = p_.config.host;
  ro.port = p_.config.port;
  ro.dialer = p_.dialer ? p_.dialer : own_dialer_.get();
  ro.confirm_legacy_key = [this](const std::string& fp) {
    return p_.trust ? p_.trust->answer(fp) : RdpTrust::Answer::Refused;
  };
  ro.log = [this](const std::string& line) { log(line); };
  ro.connect_timeout =
      std::chrono::seconds(std::clamp<std::uint64_t>(p_.config.connect_timeout_secs, 1, 3600));
  auto relay = RdpRelay::start(std::move(ro));
  if (!relay) {
    result.failure = tr("falha ao iniciar o cliente RDP: {}", error_text(relay.error()));
    return result;
  }
  relay_ = std::move(*relay);

  RDP_CLIENT_ENTRY_POINTS entry{};
  entry.Size = sizeof entry;
  entry.Version = RDP_CLIENT_INTERFACE_VERSION;
  entry.ContextSize = sizeof(Context);
  entry.ClientNew = client_new;
  entry.ClientFree = client_free;
  context_ = new_client_context(&entry);
  if (!context_) {
    result.failure = tr("falha ao iniciar o cliente RDP: {}", "FreeRDP");
    return result;
  }
  reinterpret_cast<Context*>(context_)->session = this;
  instance_ = context_->instance;
  certificate_accepted_ = false;
  rdpSettings* settings = context_->settings;

  const ClientSettings cs = client_settings(p_.config, protocols);
  bool ok = apply_client_settings(cs, settings);
  // FreeRDP reaches the server only through the relay's private socket, and never through a
  // proxy taken from the environment.
  ok = freerdp_settings_set_string(settings, FreeRDP_ServerHostname,
                                   relay_->socket_path().c_str()) &&
       ok;
  ok = freerdp_settings_set_uint32(settings, FreeRDP_ServerPort, p_.config.port) && ok;
  ok = freerdp_settings_set_uint32(settings, FreeRDP_ProxyType, PROXY_TYPE_IGNORE) && ok;
  if (!ok) {
    result.failure = tr("falha ao iniciar o cliente RDP: {}", "FreeRDP");
    return result;
  }

  // A close asked for while FreeRDP connects cuts the relay, which ends the attempt.
  p_.input->set_close_hook([this] {
    cancelled_ = true;
    if (relay_) relay_->stop();
  });
  const BOOL connected = freerdp_connect(instance_);
  p_.input->set_close_hook({});
  painting_.reset();

  if (connected) {
    relay_->connected();
    result.connected = true;
    return result;
  }
  const RelayObservation seen = relay_->observation();
  if (fatal_) {
    result.failure = fatal_;
  } else if (certificate_rejected_) {
    result.failure = std::string(translate("certificado do servidor rejeitado"));
    result.failure_kind = ErrorKind::HostKeyRejected;
  } else if (cancelled_) {
    result.failure = std::string(translate("conexão cancelada"));
    result.failure_kind = ErrorKind::Cancelled;
  } else if (!seen.first_error.empty()) {
    result.failure = seen.first_error;
  } else {
    RdpConnectError err;
    err.code = freerdp_get_last_error(context_);
    const char* text = freerdp_get_last_error_string(err.code);
    err.text = text ? text : "";
    err.negotiation_failure = seen.negotiation_failure;
    // FreeRDP resets its connection state on failure, so where it stopped is not known. A
    // server that refuses the credentials closes the connection right after CredSSP's
    // authenticate message: the certificate was taken, CredSSP was selected, and the transport
    // broke before the session came up.
    constexpr std::uint32_t kCredSsp = 0x2 | 0x8;  // PROTOCOL_HYBRID, PROTOCOL_HYBRID_EX
    err.credssp_failed = certificate_accepted_ && seen.selected_protocol &&
                         (*seen.selected_protocol & kCredSsp) &&
                         err.code == FREERDP_ERROR_CONNECT_TRANSPORT_FAILED;
    // A server that accepts only Standard RDP Security either refuses TLS outright or answers
    // with PROTOCOL_RDP although it was not offered.
    const bool legacy_only =
        seen.negotiation_failure == 2u || (seen.selected_protocol == 0u && !protocols.rdp);
    if (legacy_only) {
      if (p_.config.security == RdpSecurity::Auto && protocols != kLegacyProtocols)
        result.fall_back_to_legacy = true;
      else
        result.failure = rdp_legacy_only_message();
    }
    if (!result.fall_back_to_legacy && !result.failure) {
      result.failure = explain_rdp_connect_error(err);
      result.failure_kind = rdp_connect_error_kind(err);
    }
  }
  return result;
}

void release(rdpContext*& context, std::unique_ptr<RdpRelay>& relay) {
  if (context) {
    freerdp_disconnect(context->instance);
    freerdp_client_context_free(context);
    context = nullptr;
  }
  relay.reset();
}

RdpOutcome Session::run() {
  const auto& c = p_.config;
  log(fill_placeholders("connect host={} port={} security={} {}x{}",
                        {c.host, std::to_string(c.port), security_log_name(c.security),
                         std::to_string(c.width), std::to_string(c.height)}));
  if (!p_.dialer)
    own_dialer_ = std::make_unique<DirectDialer>(std::chrono::seconds(c.connect_timeout_secs));
  plan_ = plan_channels(c);
  drives_ = std::make_unique<DrivesBackend>(plan_.drives);

  Attempt attempt = connect_attempt(first_attempt_protocols(c.security));
  if (attempt.fall_back_to_legacy) {
    release(context_, relay_);
    log("o servidor só aceita a segurança RDP antiga; nova tentativa com ela");
    attempt = connect_attempt(kLegacyProtocols);
  }
  if (!attempt.connected) {
    const std::string text = attempt.failure.value_or(std::string());
    log("falha ao conectar: " + text);
    release(context_, relay_);
    return {RdpOutcome::Kind::Failed, text, attempt.failure_kind};
  }
  RdpOutcome outcome = active_loop();
  std::string line = "session end: ";
  if (outcome.kind == RdpOutcome::Kind::Failed)
    line += "failed: " + outcome.text.value_or("");
  else
    line += outcome.text ? "ended: " + *outcome.text : "ended";
  log(line);
  release(context_, relay_);
  return outcome;
}

// ---- active session -------------------------------------------------------------------------

BOOL Session::begin_paint() {
  if (picture_ && !painting_) painting_.emplace(picture_->access());
  skipped_in_update_ = 0;
  return TRUE;
}

namespace {
// An uncompressed bitmap (rows bottom-up) copied straight into the framebuffer, clipped to it.
// False leaves it to FreeRDP's handler, which copies it into a bitmap of its own first and then
// blits that.
bool paint_uncompressed(rdpGdi* gdi, const BITMAP_DATA& b) {
  if (b.compressed || !b.bitmapDataStream || b.width == 0 || b.height == 0) return false;
  if (b.bitsPerPixel != 32 && b.bitsPerPixel != 24 && b.bitsPerPixel != 16 && b.bitsPerPixel != 15)
    return false;
  const UINT32 format = gdi_get_pixel_format(b.bitsPerPixel);
  const std::size_t step = std::size_t(b.width) * GetBytesPerPixel(format);
  if (step == 0 || b.bitmapLength < step * b.height || b.destRight < b.destLeft ||
      b.destBottom < b.destTop)
    return false;
  const UINT32 left = b.destLeft, top = b.destTop;
  const auto width = static_cast<UINT32>(gdi->width), height = static_cast<UINT32>(gdi->height);
  if (left >= width || top >= height) return true;  // nothing of it is on the screen
  const UINT32 w = std::min({b.destRight - left + 1, b.width, width - left});
  const UINT32 h = std::min({b.destBottom - top + 1, b.height, height - top});
  // The picture's top row is the bitmap's last.
  const BYTE* rows = b.bitmapDataStream + std::size_t(b.height - h) * step;
  if (!freerdp_image_copy(gdi->primary_buffer, gdi->dstFormat, gdi->stride, left, top, w, h, rows,
                          format, static_cast<UINT32>(step), 0, 0, &gdi->palette,
                          FREERDP_FLIP_VERTICAL))
    return false;
  return gdi_InvalidateRegion(gdi->primary->hdc, static_cast<INT32>(left), static_cast<INT32>(top),
                              static_cast<INT32>(w), static_cast<INT32>(h));
}
}  // namespace

BOOL Session::bitmap_update(const BITMAP_UPDATE* update) {
  rdpGdi* gdi = context_->gdi;
  if (!update || !gdi || !gdi->primary || !gdi_bitmap_update_)
    return gdi_bitmap_update_ && gdi_bitmap_update_(context_, update);
  // A rectangle that cannot be decoded is skipped, not the whole update (FreeRDP's own handler
  // would fail it, and with it the session).
  for (UINT32 i = 0; i < update->number; ++i) {
    BITMAP_DATA& b = update->rectangles[i];
    if (paint_uncompressed(gdi, b)) continue;
    BITMAP_UPDATE one{};
    one.count = one.number = 1;
    one.rectangles = &b;
    one.skipCompression = update->skipCompression;
    if (b.width > 0 && b.height > 0 && b.destRight >= b.destLeft && b.destBottom >= b.destTop &&
        gdi_bitmap_update_(context_, &one))
      continue;
    ++skipped_in_update_;
    const std::string freerdp = take_last_freerdp_error();
    log(fill_placeholders(
        "retângulo ignorado ({}x{} em {},{}, {} bits, {}, {} bytes){}",
        {std::to_string(b.width), std::to_string(b.height), std::to_string(b.destLeft),
         std::to_string(b.destTop), std::to_string(b.bitsPerPixel),
         b.compressed ? "comprimido" : "sem compressão", std::to_string(b.bitmapLength),
         freerdp.empty() ? "" : ": " + freerdp}));
  }
  return TRUE;
}

BOOL Session::end_paint() {
  // The picture is left to the window from here; what changed is told after the lock.
  struct Unlock {
    std::optional<Picture::Access>& a;
    ~Unlock() { a.reset(); }
  } unlock{painting_};
  if (skipped_in_update_ > 0)
    update_failed(
        fill_placeholders("{} retângulos ignorados", {std::to_string(skipped_in_update_)}));
  else
    failed_updates_ = 0;
  skipped_in_update_ = 0;
  rdpGdi* gdi = context_->gdi;
  if (!gdi || !gdi->primary) return TRUE;
  HGDI_WND hwnd = gdi->primary->hdc->hwnd;
  if (hwnd->invalid->null) return TRUE;
  const auto to_rect = [](INT32 x, INT32 y, INT32 w, INT32 h) -> std::optional<DirtyRect> {
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x > 65535 || y > 65535) return std::nullopt;
    const INT32 r = std::min(x + w - 1, 65535), b = std::min(y + h - 1, 65535);
    return DirtyRect{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                     static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(b)};
  };
  if (hwnd->ninvalid > 0) {
    for (INT32 i = 0; i < hwnd->ninvalid; ++i) {
      const auto& g = hwnd->cinvalid[i];
      if (auto r = to_rect(g.x, g.y, g.w, g.h)) dirty_.add(*r);
    }
  } else if (auto r =
                 to_rect(hwnd->invalid->x, hwnd->invalid->y, hwnd->invalid->w, hwnd->invalid->h)) {
    dirty_.add(*r);
  }
  hwnd->invalid->null = TRUE;
  hwnd->ninvalid = 0;
  schedule_flush();
  return TRUE;
}

BOOL Session::desktop_resize() {
  rdpSettings* s = context_->settings;
  const std::uint32_t w = s->DesktopWidth, h = s->DesktopHeight;
  if (w > kMaxDesktopSide || h > kMaxDesktopSide) {
    fail(size_limit_text(w, h));
    return FALSE;
  }
  rdpGdi* gdi = context_->gdi;
  if (!gdi) return FALSE;
  // The picture takes its new size under its own lock, and the sink is told without it.
  const bool painting = painting_.has_value();
  painting_.reset();
  if (picture_) {
    if (w == 0 || h == 0) return FALSE;
    p_.sink->resize_picture(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
    auto a = picture_->access();
    if (a.width() != w || a.height() != h ||
        !gdi_resize_ex(gdi, w, h, static_cast<UINT32>(a.stride()), PIXEL_FORMAT_BGRA32, a.data(),
                       nullptr))
      return FALSE;
  } else {
    if (!gdi_resize(gdi, w, h)) return FALSE;
    std::memset(gdi->primary_buffer, 0, std::size_t(gdi->stride) * gdi->height);
  }
  // The bitmap codecs were sized for the desktop at connect time, and neither gdi_resize nor
  // FreeRDP's reactivation resizes them: past that size every compressed bitmap as wide as the
  // desktop (xrdp sends whole rows) fails to decode.
  if (!freerdp_client_codecs_reset(context_->codecs,
                                   FREERDP_CODEC_INTERLEAVED | FREERDP_CODEC_PLANAR, w, h))
    return FALSE;
  input_state_.width = w;
  input_state_.height = h;
  dirty_.clear();
  if (w > 0 && h > 0)
    dirty_.add({0, 0, static_cast<std::uint16_t>(w - 1), static_cast<std::uint16_t>(h - 1)});
  schedule_flush();
  p_.sink->on_resized(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
  if (painting) painting_.emplace(picture_->access());
  return TRUE;
}

BOOL Session::pointer_new(rdpPointer* pointer) {
  auto* ours = reinterpret_cast<Pointer*>(pointer);
  ours->rgba = nullptr;
  if (pointer->width == 0 || pointer->height == 0) return TRUE;
  const std::size_t bytes = std::size_t(pointer->width) * pointer->height * 4;
  ours->rgba = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
  if (!ours->rgba) return FALSE;
  if (!freerdp_image_copy_from_pointer_data(
          ours->rgba, PIXEL_FORMAT_RGBA32, pointer->width * 4, 0, 0, pointer->width,
          pointer->height, pointer->xorMaskData, pointer->lengthXorMask, pointer->andMaskData,
          pointer->lengthAndMask, pointer->xorBpp, &context_->gdi->palette)) {
    std::free(ours->rgba);
    ours->rgba = nullptr;
    return FALSE;
  }
  return TRUE;
}

BOOL Session::pointer_set(const rdpPointer* pointer) {
  const auto* ours = reinterpret_cast<const Pointer*>(pointer);
  if (!ours->rgba) return pointer_null();
  RdpPointerImage image;
  image.width = static_cast<std::uint16_t>(pointer->width);
  image.height = static_cast<std::uint16_t>(pointer->height);
  image.hotspot_x = static_cast<std::uint16_t>(pointer->xPos);
  image.hotspot_y = static_cast<std::uint16_t>(pointer->yPos);
  image.rgba = {ours->rgba, std::size_t(pointer->width) * pointer->height * 4};
  p_.sink->on_pointer(image);
  return TRUE;
}

BOOL Session::pointer_null() {
  p_.sink->on_pointer_hidden();
  return TRUE;
}

BOOL Session::pointer_default() {
  p_.sink->on_pointer_default();
  return TRUE;
}

void Session::channel_connected(const ChannelConnectedEventArgs* e) {
  if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
    clipboard_connected(static_cast<CliprdrClientContext*>(e->pInterface));
    return;
  }
  if (std::strcmp(e->name, DISP_DVC_CHANNEL_NAME) != 0) return;
  auto* disp = static_cast<DispClientContext*>(e->pInterface);
  disp->custom = this;
  disp->DisplayControlCaps = cb_display_caps;
  posted_.post([this, disp] {
    disp_ = disp;
    disp_ready_ = false;
  });
}

void Session::channel_disconnected(const ChannelDisconnectedEventArgs* e) {
  if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
    posted_.post([this] {
      cliprdr_.context = nullptr;
      cliprdr_.monitor_ready = false;
    });
    return;
  }
  if (std::strcmp(e->name, DISP_DVC_CHANNEL_NAME) != 0) return;
  posted_.post([this] {
    disp_ = nullptr;
    disp_ready_ = false;
  });
}

void Session::clipboard_connected(CliprdrClientContext* c) {
  c->custom = this;
  c->MonitorReady = cb_clip_monitor_ready;
  c->ServerCapabilities = cb_clip_server_caps;
  c->ServerFormatList = cb_clip_format_list;
  c->ServerFormatListResponse = cb_clip_format_list_response;
  c->ServerFormatDataRequest = cb_clip_data_request;
  c->ServerFormatDataResponse = cb_clip_data_response;
  c->ServerFileContentsRequest = cb_clip_contents_request;
  c->ServerFileContentsResponse = cb_clip_contents_response;
  c->ServerLockClipboardData = cb_clip_lock;
  c->ServerUnlockClipboardData = cb_clip_unlock;
  posted_.post([this, c] { cliprdr_.context = c; });
}

void Session::run_clipboard(const ClipboardMessage& m) {
  if (!clipboard_) return;
  if (std::holds_alternative<clip::Ready>(m)) cliprdr_.start();
  clipboard_->handle(m);
}

void Session::drive_irp(std::uint32_t device_id, IRP* irp) {
  DriveRequest request;
  request.device_id = device_id;
  request.file_id = irp->FileId;
  request.major = irp->MajorFunction;
  request.minor = irp->MinorFunction;
  auto body = std::make_shared<std::vector<std::uint8_t>>(
      Stream_Pointer(irp->input),
      Stream_Pointer(irp->input) + Stream_GetRemainingLength(irp->input));
  posted_.post([this, request, body, irp]() mutable {
    request.body = *body;
    auto response = drives_ ? drives_->handle(request) : std::nullopt;
    if (!response) {
      irp->Discard(irp);
      return;
    }
    if (!Stream_EnsureRemainingCapacity(irp->output, response->body.size())) {
      irp->Discard(irp);
      return;
    }
    Stream_Write(irp->output, response->body.data(), response->body.size());
    irp->IoStatus = response->status;
    irp->Complete(irp);
  });
}

void Session::display_caps() {
  posted_.post([this] { disp_ready_ = disp_ != nullptr; });
}

void Session::schedule_flush() {
  if (!dirty_.empty() && !next_flush_) next_flush_ = Clock::now() + kFlushPeriod;
}

void Session::flush() {
  const auto now = Clock::now();
  switch (window_->decide(now)) {
    case AckWindow::Decision::Hold:
      next_flush_ = now + kFlushPeriod;
      return;
    case AckWindow::Decision::ResetAndFlush:
      log(fill_placeholders("a aba não confirmou {} bytes de tela em {}; reenviando",
                            {std::to_string(window_->reset_count()), "5s"}));
      break;
    case AckWindow::Decision::Flush:
      break;
  }
  rdpGdi* gdi = context_->gdi;
  const FrameView frame{gdi->primary_buffer, static_cast<std::uint32_t>(gdi->width),
                        static_cast<std::uint32_t>(gdi->height), gdi->stride};
  for (const DirtyRect& r : dirty_.take()) {
    const auto clipped = clip_to_frame(r, frame.width, frame.height);
    if (!clipped) continue;
    if (picture_) {
      window_->sent(p_.sink->on_painted(*clipped));
    } else {
      p_.sink->on_bitmap(frame, *clipped);
      window_->sent(clipped->bytes());
    }
  }
  if (picture_) painted_since_done_ = true;
  next_flush_.reset();
}

// An update is whole when the server has paused: everything it sent has been read and painted.
// Without a socket of its own to look at (the relay still pumps), the session never holds.
void Session::update_done_when_drained() {
  if (!painted_since_done_ || !relay_) return;
  const int fd = relay_->handed_socket();
  int unread = 0;
  if (fd < 0 || ::ioctl(fd, FIONREAD, &unread) != 0 || unread != 0) return;
  painted_since_done_ = false;
  p_.sink->on_update_done();
}

void Session::send_calls(const std::vector<InputCall>& calls) {
  rdpInput* in = context_->input;
  for (const InputCall& c : calls) {
    switch (c.kind) {
      case InputCall::Kind::Keyboard:
        freerdp_input_send_keyboard_event(in, c.flags, c.code);
        break;
      case InputCall::Kind::Unicode:
        freerdp_input_send_unicode_keyboard_event(in, c.flags, c.code);
        break;
      case InputCall::Kind::Mouse:
        freerdp_input_send_mouse_event(in, c.flags, c.x, c.y);
        break;
      case InputCall::Kind::ExtendedMouse:
        freerdp_input_send_extended_mouse_event(in, c.flags, c.x, c.y);
        break;
      case InputCall::Kind::Synchronize:
        freerdp_input_send_synchronize_event(in, c.flags);
        break;
    }
  }
}

void Session::resize_request(std::uint16_t width, std::uint16_t height) {
  const std::uint32_t w = std::clamp<std::uint32_t>(width & ~1u, 200, kMaxDesktopSide);
  const std::uint32_t h = std::clamp<std::uint32_t>(height, 200, kMaxDesktopSide);
  if (!disp_ || !disp_ready_) {
    log("display control not open; resize not sent");
    return;
  }
  DISPLAY_CONTROL_MONITOR_LAYOUT layout{};
  layout.Flags = DISPLAY_CONTROL_MONITOR_PRIMARY;
  layout.Left = 0;
  layout.Top = 0;
  layout.Width = w;
  layout.Height = h;
  layout.Orientation = h < w ? ORIENTATION_LANDSCAPE : ORIENTATION_PORTRAIT;
  const UINT rc = disp_->SendMonitorLayout(disp_, 1, &layout);
  if (rc != CHANNEL_RC_OK) log(fill_placeholders("display control: {}", {std::to_string(rc)}));
}

void Session::apply_input(const RdpInput& event) {
  if (auto* a = std::get_if<input::Ack>(&event)) {
    window_->ack(a->bytes, Clock::now());
  } else if (auto* r = std::get_if<input::Resize>(&event)) {
    resize_request(r->width, r->height);
  } else if (std::holds_alternative<input::Close>(event)) {
    user_closed_ = true;
  } else if (!std::holds_alternative<input::CertAnswer>(event) &&
             !std::holds_alternative<input::Wake>(event)) {
    send_calls(map_input(event, input_state_));
  }
}

std::optional<std::string> Session::outcome_reason_after_loop() {
  const UINT32 info = freerdp_error_info(instance_);
  // FreeRDP maps a Disconnect Provider Ultimatum to these when the server said nothing else.
  if (info == ERRINFO_RPC_INITIATED_DISCONNECT || info == ERRINFO_LOGOFF_BY_USER)
    log(fill_placeholders("servidor encerrou a sessão (disconnect provider ultimatum, motivo {})",
                          {std::to_string(freerdp_get_disconnect_ultimatum(context_))}));
  if (info == ERRINFO_SUCCESS || info == ERRINFO_NONE || info == ERRINFO_RPC_INITIATED_DISCONNECT ||
      info == ERRINFO_RPC_INITIATED_LOGOFF || info == ERRINFO_LOGOFF_BY_USER ||
      info == ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER)
    return std::string(translate("O servidor encerrou a sessão."));
  const char* text = freerdp_get_error_info_string(info);
  return std::string(text ? text : "");
}

void Session::update_failed(const std::string& what) {
  ++failed_updates_;
  log(fill_placeholders("atualização ignorada ({} seguidas): {}",
                        {std::to_string(failed_updates_), what}));
  // Twenty in a row are skipped; the twenty-first ends the session.
  if (failed_updates_ > kFailedUpdatesLimit)
    fail(
        tr("conexão perdida: o servidor enviou {} atualizações de tela seguidas que não puderam "
           "ser lidas",
           failed_updates_));
}

bool Session::server_closed() const {
  const int fd = relay_ ? relay_->handed_socket() : -1;
  std::uint8_t probe = 0;
  return fd >= 0 && ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

std::string Session::lost_connection_text() {
  const UINT32 code = freerdp_get_last_error(context_);
  const char* text = code == FREERDP_ERROR_SUCCESS ? nullptr : freerdp_get_last_error_string(code);
  if (text && *text) return tr("conexão perdida: {}", std::string_view(text));
  if (server_closed()) return tr("conexão perdida: {}", translate("o servidor fechou a conexão"));
  return std::string(
      translate("conexão perdida: o servidor enviou dados que não puderam ser lidos"));
}

RdpOutcome Session::active_loop() {
  rdpSettings* s = context_->settings;
  const auto w = static_cast<std::uint16_t>(s->DesktopWidth);
  const auto h = static_cast<std::uint16_t>(s->DesktopHeight);
  input_state_.width = w;
  input_state_.height = h;
  window_.emplace(Clock::now());
  ClipboardOptions clip_options;
  clip_options.root = p_.clipboard_root;
  clip_options.log = p_.log;
  clipboard_ = std::make_unique<ClipboardCore>(p_.clipboard, cliprdr_, cliprdr_, clip_options);
  log(fill_placeholders("connected {}x{}", {std::to_string(w), std::to_string(h)}));
  take_last_freerdp_error();  // what the connect logged names no failed update
  p_.sink->on_connected(w, h);
  if (w > 0 && h > 0)
    dirty_.add({0, 0, static_cast<std::uint16_t>(w - 1), static_cast<std::uint16_t>(h - 1)});
  schedule_flush();

  HANDLE input_handle =
      CreateFileDescriptorEventA(nullptr, FALSE, FALSE, p_.input->wait_fd(), WINPR_FD_READ);
  if (!input_handle)
    return {RdpOutcome::Kind::Failed, tr("falha ao iniciar o cliente RDP: {}", "event")};
  struct CloseOnExit {
    HANDLE h;
    ~CloseOnExit() { CloseHandle(h); }
  } close_input{input_handle};

  for (;;) {
    if (fatal_) return {RdpOutcome::Kind::Failed, fatal_};

    // While the window still has a whole update to draw, the next ones wait in the socket: the
    // server then sends what changed meanwhile at once instead of pictures nobody sees.
    bool hold = false;
    if (p_.sink->ready_for_update()) {
      held_since_.reset();
    } else {
      if (!held_since_) held_since_ = Clock::now();
      hold = Clock::now() - *held_since_ < kHoldLimit;
    }
    // FreeRDP's abort event first: the wait names the first handle that is set, so a
    // disconnection is seen without a system call of its own on every pass.
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    handles[0] = context_->abortEvent;
    DWORD count = 1;
    if (!hold) {
      const DWORD n = freerdp_get_event_handles(context_, handles + 1, MAXIMUM_WAIT_OBJECTS - 3);
      if (n == 0) return {RdpOutcome::Kind::Failed, tr("conexão perdida: {}", "event handles")};
      count += n;
    }
    handles[count++] = input_handle;
    handles[count++] = posted_.handle();

    if (clipboard_->ready() && !next_clipboard_tick_)
      next_clipboard_tick_ = Clock::now() + kClipboardPeriod;
    std::optional<Clock::time_point> hold_end;
    if (hold) hold_end = *held_since_ + kHoldLimit;
    DWORD timeout = INFINITE;
    for (const auto& due : {next_flush_, next_clipboard_tick_, hold_end}) {
      if (!due) continue;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now());
      timeout = std::min(timeout, static_cast<DWORD>(std::max<long long>(0, left.count())));
    }
    const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, timeout);
    if (woke == WAIT_FAILED) return {RdpOutcome::Kind::Failed, tr("conexão perdida: {}", "wait")};
    if (woke == WAIT_OBJECT_0) break;  // FreeRDP shall disconnect

    // The user's input first: a key waits neither for the pictures that came with it nor for
    // their decoding.
    for (int i = 0; i < kInputsPerPass; ++i) {
      auto event = p_.input->try_pop();
      if (!event) break;
      apply_input(*event);
      if (user_closed_) return {RdpOutcome::Kind::Ended, std::nullopt};
    }
    if (p_.input->closed_and_empty()) return {RdpOutcome::Kind::Ended, std::nullopt};

    const bool checked = hold || freerdp_check_event_handles(context_);
    painting_.reset();  // an update that failed half-way leaves the picture too
    if (!checked) {
      if (fatal_) return {RdpOutcome::Kind::Failed, fatal_};
      const UINT32 info = freerdp_error_info(instance_);
      if (freerdp_shall_disconnect(instance_) || (info != ERRINFO_SUCCESS && info != ERRINFO_NONE))
        break;
      // Without an error of its own FreeRDP refused what the server sent (a PDU it could not
      // read, an update that failed): that PDU is dropped, and the session goes on until
      // updates keep failing.
      if (freerdp_get_last_error(context_) != FREERDP_ERROR_SUCCESS || server_closed())
        return {RdpOutcome::Kind::Failed, lost_connection_text()};
      const std::string why = take_last_freerdp_error();
      update_failed(why.empty() ? std::string("PDU recusado pelo FreeRDP") : why);
      if (fatal_) return {RdpOutcome::Kind::Failed, fatal_};
    }
    posted_.run_all();

    if (next_flush_ && Clock::now() >= *next_flush_) flush();
    update_done_when_drained();
    // A late tick is taken once; the next one comes a period after it.
    if (next_clipboard_tick_ && Clock::now() >= *next_clipboard_tick_) {
      clipboard_->tick();
      next_clipboard_tick_ = Clock::now() + kClipboardPeriod;
    }
  }
  if (fatal_) return {RdpOutcome::Kind::Failed, fatal_};
  return {RdpOutcome::Kind::Ended, outcome_reason_after_loop()};
}

}  // namespace

RdpOutcome run_rdp_session(const RdpSessionParams& params) {
  Session session(params);
  return session.run();
}

}  // namespace pallwyn::rdp
