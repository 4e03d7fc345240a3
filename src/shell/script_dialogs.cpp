/*
 * Shows the page's alert and confirm as GTK message dialogs over the view's toplevel window.
 * on_script_dialog builds a modal dialog that does not block, and it keeps a reference to WebKit's
 * dialog in a heap OpenDialog. on_response reads that OpenDialog, sets the confirm answer, closes
 * and releases WebKit's dialog, then frees the OpenDialog and the GTK dialog.
 */
#include "shell/script_dialogs.hpp"


namespace velq {
namespace {

struct OpenDialog {
  WebKitScriptDialog* script;
  bool confirm;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  if (open->confirm) webkit_script_dialog_confirm_set_confirmed(open->script, response == GTK_RESPONSE_OK);
  // Lets the page's script go on; it waits for the answer as for any alert or confirm.
  webkit_script_dialog_close(open->script);
  webkit_script_dialog_unref(open->script);
  delete open;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* script, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  // Returning FALSE leaves prompts and the leave-page question to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* dialog = gtk_message_dialog_new(window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                             confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                             webkit_script_dialog_get_message(script));
  gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(window));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The reference keeps WebKit's dialog alive after this handler returns, because the answer only
  // arrives later through the response signal.
  auto* open = new OpenDialog{webkit_script_dialog_ref(script), confirm};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace

void connect_script_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace velq
