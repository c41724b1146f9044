// The module's boundary towards the host viewer: the entry routine and the
// eight exports (undecorated names come from clipdec.def).

#include <windows.h>

#include "avi/avi_decoder.h"
#include "avi/system_codecs.h"
#include "avi/temporary_copies.h"
#include "avi/view_handover.h"
#include "core/plugin_state.h"
#include "res/resource.h"
#include "settings/key_path.h"
#include "settings/settings_store.h"
#include "ui/options_sheet.h"

namespace {

const char kFormatName[] = "AVI";

void FillFormatEntry(FormatEntry* entry)
{
    entry->format_tag = kFormatTagAvi;
    entry->name_pointer = kFormatName;
    entry->capabilities = 0x006E8080;
    entry->host_field_72 = 0;
    entry->version = 1;
    lstrcpyA(entry->name, kFormatName);
    lstrcpyA(entry->extension, kFormatName);
    lstrcpyA(entry->short_name, kFormatName);
}

void FillPlugInInfo(PlugInInfo* info, FormatEntry* formats)
{
    info->host_field_48 = 0;
    info->interface_version = 100;
    info->format_count = 1;
    info->formats = formats;
    LoadStringA(g_plugin.module_handle, IDS_DESCRIPTION, info->description, sizeof info->description);
}

ImageDecoder* DecoderOf(void* image) { return static_cast<ImageDecoder*>(image); }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_plugin.module_handle = instance;
        // Fails under the static runtime (error 126): its DLL start-up links a
        // TLS directory whose callbacks clean up per-thread state, whatever the
        // thread model. Thread notifications therefore still arrive, and are ignored.
        DisableThreadLibraryCalls(instance);
    }
    // At detach the copies left behind are tried once more, and when the
    // module is unloaded (not at process exit) the view procedure goes and
    // the codecs kept open are closed. The module is unloaded once the host
    // has let go of it and its last idle worker has ended: no call of the
    // host's is running, and no worker either.
    if (reason == DLL_PROCESS_DETACH) {
        RetryPendingDeletes();
        if (!reserved) {
            CloseKeptCodecs();
            RemoveViewProcedure();
        }
    }
    return TRUE;
}

extern "C" LONG WINAPI IDP_Init(const InitParams* params)
{
    BuildKeyPath(params->vendor_name, reinterpret_cast<const char*>(params) + offsetof(InitParams, product_name),
                 g_plugin.key_path);
    LoadSettings(g_plugin.key_path, &g_plugin.settings);
    FillFormatEntry(&g_plugin.format_entry);
    FillPlugInInfo(&g_plugin.plugin_info, &g_plugin.format_entry);
    // Before any image opens: the I/O layer's list of procedures is not
    // safe to change while another thread uses it.
    InstallViewProcedure();
    g_plugin.initialised = 1;
    return kResultOk;
}

extern "C" LONG WINAPI IDP_GetPlugInInfo(PlugInInfo** info)
{
    if (!g_plugin.initialised)
        return kResultFailed;
    *info = &g_plugin.plugin_info;
    return kResultOk;
}

extern "C" LONG WINAPI IDP_ShowPlugInDialog(HWND parent)
{
    if (!g_plugin.initialised)
        return kResultFailed;
    ShowOptionsSheet(parent, g_plugin.module_handle, &g_plugin.settings, g_plugin.key_path);
    return kResultOk;
}

extern "C" LONG WINAPI IDP_OpenImage(const ImageSource* source, void** image)
{
    if (!g_plugin.initialised)
        return kResultFailed;
    *image = nullptr;
    ImageDecoder* decoder = CreateDecoder(source, &g_plugin.settings, g_plugin.key_path);
    *image = decoder;
    return decoder ? kResultOk : kResultNotAvi;
}

extern "C" LONG WINAPI IDP_CloseImage(void* image)
{
    delete DecoderOf(image);
    return kResultOk;
}

// The forwarding exports refuse a null handle rather than fault on it.
extern "C" LONG WINAPI IDP_GetImageInfo(void* image, ImageInfo* info)
{
    if (!image)
        return kResultFailed;
    return DecoderOf(image)->GetImageInfo(info);
}

extern "C" LONG WINAPI IDP_GetPageInfo(void* image, LONG page, PageInfo* info)
{
    if (!image)
        return kResultFailed;
    return DecoderOf(image)->GetPageInfo(page, info);
}

extern "C" LONG WINAPI IDP_PageDecode(void* image, const DecodeRequest* request, DecodeResult* result)
{
    if (!image)
        return kResultFailed;
    return DecoderOf(image)->PageDecode(request, result);
}
