/* A window that offers files for dragging, as a file manager does: the end-to-end tests press
 * on it and drag onto the application with xdotool, so the drop is a real GTK drag and drop.
 * Usage: drag_source X Y FILE... (the window is 160 x 120 at X, Y; it prints "ready" once shown). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static char** paths;

static void on_drag_data_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* data, guint info, guint time,
                             gpointer user) {
  (void)w, (void)c, (void)info, (void)time, (void)user;
  int n = 0;
  while (paths[n]) n++;
  gchar** uris = g_new0(gchar*, n + 1);
  for (int i = 0; i < n; i++) uris[i] = g_filename_to_uri(paths[i], NULL, NULL);
  gtk_selection_data_set_uris(data, uris);
  g_strfreev(uris);
}

static gboolean on_mapped(GtkWidget* w, GdkEvent* e, gpointer user) {
  (void)w, (void)e, (void)user;
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    fprintf(stderr, "usage: drag_source X Y FILE...\n");
    return 2;
  }
  paths = argv + 3;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "velq drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("files"));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target = {"text/uri-list", 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
