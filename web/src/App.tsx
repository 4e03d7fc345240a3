import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import { backEnd, inShell, subscribe, type EventTable } from './commands';
import { ActivitySheet } from './components/ActivitySheet';
import { ContentHeader } from './components/ContentHeader';
import { DropZone } from './components/DropZone';
import { FileList } from './components/FileList';
import { OutputBar } from './components/OutputBar';
import { ResultBanner } from './components/ResultBanner';
import { SettingsPanel } from './components/SettingsPanel';
import { Sidebar } from './components/Sidebar';
import { SoundEditor } from './components/SoundEditor';
import { ToolBanners } from './components/ToolBanners';
import { UpdateBanner } from './components/UpdateBanner';
import {
  effectiveSelection,
  newEntry,
  rejectionText,
  runButtonEnabled,
  runButtonLabel,
  runTargets,
  statusParts,
  type AnalysisRecord,
  type ToolStatus,
} from './lib/queue';
import { queueReducer } from './lib/queueReducer';
import {
  DEFAULT_NAME_PATTERN,
  DEFAULT_SAVE_TO,
  addRecentDir,
  isNamePattern,
  isRecentDirs,
  isSaveTo,
  readSetting,
  writeSetting,
  type SaveTo,
} from './lib/storage';
import { AUDIO_EXTENSIONS, defaultAction, isEditorTool, toolOf, type Action, type ToolKind } from './lib/tools';
import { useRunQueue } from './useRunQueue';

/** A setting read once from storage and written back after every change (and at start). */
function useStoredSetting<T>(name: string, fallback: T, accept: (v: unknown) => v is T) {
  const [value, setValue] = useState<T>(() => readSetting(name, fallback, accept));
  useEffect(() => writeSetting(name, value), [name, value]);
  return [value, setValue] as const;
}

const NO_TOOLS: ToolStatus = { deep_filter: false, ffmpeg: null };

function toPathList(picked: string[] | string | null): string[] {
  if (picked === null) return [];
  return Array.isArray(picked) ? picked : [picked];
}

function reveal(path: string) {
  backEnd.revealItemInDir(path).catch(() => undefined);
}

export default function App() {
  const [queue, dispatch] = useReducer(queueReducer, []);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [action, setAction] = useState<Action>(() => defaultAction('denoise'));
  const [saveTo, setSaveTo] = useStoredSetting<SaveTo>('saveTo', DEFAULT_SAVE_TO, isSaveTo);
  const [recentDirs, setRecentDirs] = useStoredSetting<string[]>('recentDirs', [], isRecentDirs);
  const [pattern, setPattern] = useStoredSetting<string>('namePattern', DEFAULT_NAME_PATTERN, isNamePattern);
  const [tools, setTools] = useState<ToolStatus | null>(null);
  const [dragging, setDragging] = useState(false);
  const [analyses, setAnalyses] = useState<Record<string, AnalysisRecord>>({});
  const [activityOpen, setActivityOpen] = useState(false);

  const selectedId = effectiveSelection(queue, chosenId);

  // Another selected file starts the cut or split afresh (adjusted during render so the
  // editor never sees the old range with the new file).
  const [lastSelected, setLastSelected] = useState<string | null>(selectedId);
  if (lastSelected !== selectedId) {
    setLastSelected(selectedId);
    if (action.kind === 'cut' || action.kind === 'split') setAction(defaultAction(action.kind));
  }

  const { busy, log, banner, dismissBanner, start: startRun, stopNow, stopAfter, stopFile } = useRunQueue(
    { queue, action, saveTo, pattern, selectedId },
    dispatch,
  );

  // Tool check and drops: once per page.
  useEffect(() => {
    let live = true;
    backEnd
      .checkTools()
      .then((t) => live && setTools(t))
      .catch(() => live && setTools(NO_TOOLS));
    return () => {
      live = false;
    };
  }, []);

  const addFiles = useCallback(async (paths: readonly string[]) => {
    let answers: boolean[];
    try {
      answers = await Promise.all(paths.map((path) => backEnd.isAudioFile(path)));
    } catch {
      return; // The whole batch is dropped.
    }
    const kept = paths.filter((_, i) => answers[i] === true);
    if (kept.length === 0) return;
    dispatch({ type: 'added', entries: kept.map(newEntry) });
  }, []);

  useEffect(() => {
    if (!inShell) return;
    const on = <E extends keyof EventTable>(event: E, handler: (payload: EventTable[E]) => void) =>
      subscribe(event, handler).catch(() => null);
    const offs = [
      on('drag-enter', () => setDragging(true)),
      on('drag-over', () => setDragging(true)),
      on('drag-leave', () => setDragging(false)),
      on('drag-drop', (payload) => {
        setDragging(false);
        void addFiles(payload.paths ?? []);
      }),
    ];
    return () => {
      for (const off of offs) void off.then((unlisten) => unlisten?.());
    };
  }, [addFiles]);

  const openFiles = useCallback(() => {
    backEnd
      .openFiles([{ name: 'Audio', extensions: [...AUDIO_EXTENSIONS] }])
      .then((picked) => {
        const paths = toPathList(picked);
        if (paths.length > 0) void addFiles(paths);
      })
      .catch(() => undefined);
  }, [addFiles]);

  // Analysis for the editor: each file id at most once for the page's life.
  const requested = useRef(new Set<string>());
  const selectedEntry = useMemo(() => queue.find((e) => e.id === selectedId) ?? null, [queue, selectedId]);
  const selectedPath = selectedEntry?.path;
  useEffect(() => {
    if (!isEditorTool(action.kind) || selectedId === null || selectedPath === undefined) return;
    if (requested.current.has(selectedId)) return;
    requested.current.add(selectedId);
    const id = selectedId;
    setAnalyses((a) => ({ ...a, [id]: { status: 'loading' } }));
    backEnd
      .analyzeAudio(selectedPath)
      .then((data) => setAnalyses((a) => ({ ...a, [id]: { status: 'ok', data } })))
      .catch((err: unknown) => setAnalyses((a) => ({ ...a, [id]: { status: 'error', message: rejectionText(err) } })));
  }, [action.kind, selectedId, selectedPath]);

  // A file picked in the list is picked to be edited: the editor below the list comes into view.
  const [editorReveal, setEditorReveal] = useState(0);
  const selectForEditing = useCallback((id: string) => {
    setChosenId(id);
    setEditorReveal((n) => n + 1);
  }, []);

  const removeFile = useCallback((id: string) => dispatch({ type: 'removed', id }), []);
  const clearList = useCallback(() => dispatch({ type: 'cleared' }), []);
  const resetFiles = useCallback(() => dispatch({ type: 'reset' }), []);

  const chooseTool = useCallback((kind: ToolKind) => {
    setAction((a) => (a.kind === kind ? a : defaultAction(kind)));
  }, []);

  const pickFolder = useCallback(() => {
    const start = saveTo.kind === 'folder' ? saveTo.path : undefined;
    backEnd
      .openFolder(start)
      .then((path) => {
        if (typeof path !== 'string' || path === '') return;
        setSaveTo({ kind: 'folder', path });
        setRecentDirs((r) => addRecentDir(r, path));
      })
      .catch(() => undefined);
  }, [saveTo, setSaveTo, setRecentDirs]);

  const sample = selectedEntry ?? queue[0] ?? null;
  const revealOutput = useCallback(() => {
    const target = saveTo.kind === 'folder' ? saveTo.path : sample?.path;
    if (target !== undefined) reveal(target);
  }, [saveTo, sample]);
  const openLog = useCallback(() => setActivityOpen(true), []);
  const closeLog = useCallback(() => setActivityOpen(false), []);

  const counts = useMemo(() => {
    let done = 0;
    let failed = 0;
    let waiting = 0;
    for (const e of queue) {
      if (e.status === 'done') done++;
      else if (e.status === 'error') failed++;
      else if (e.status === 'waiting') waiting++;
    }
    return { done, failed, waiting };
  }, [queue]);

  const tool = toolOf(action.kind);
  const targets = useMemo(() => runTargets(queue, action.kind, selectedId).length, [queue, action.kind, selectedId]);
  const record = selectedId !== null ? analyses[selectedId] : undefined;

  return (
    <div className="window">
      <Sidebar current={action.kind} busy={busy} onTool={chooseTool} />
      <main className="content">
        <ContentHeader
          title={tool.label}
          subtitle={statusParts({ busy, total: queue.length, done: counts.done, hint: tool.hint })}
          busy={busy}
          queueEmpty={queue.length === 0}
          canReset={counts.done + counts.failed > 0}
          anyWaiting={counts.waiting > 0}
          runLabel={runButtonLabel(action.kind, targets)}
          runLabelWidest={runButtonLabel(action.kind, 888)}
          runEnabled={runButtonEnabled({ count: targets, busy, tools, action })}
          onAdd={openFiles}
          onReset={resetFiles}
          onClear={clearList}
          onRun={startRun}
          onStop={stopNow}
          onStopAfter={stopAfter}
        />
        <div className="banners">
          <UpdateBanner />
          <ToolBanners tools={tools} kind={action.kind} />
        </div>
        {/* The result banner comes and goes by itself: it lies over the top of the page rather
            than pushing the page down and back under the user's pointer. */}
        <div className="page-frame">
          {banner && (
            <div className="banner-overlay">
              <ResultBanner banner={banner} onReveal={reveal} onDismiss={dismissBanner} />
            </div>
          )}
          <div className={dragging ? 'page drop-active' : 'page'}>
            <div className="page-inner">
              {queue.length === 0 ? (
                <DropZone compact={false} dragging={dragging} onOpen={openFiles} />
              ) : (
                <>
                  <FileList
                    entries={queue}
                    selectable={isEditorTool(action.kind)}
                    selectedId={selectedId}
                    busy={busy}
                    onSelect={selectForEditing}
                    onStop={stopFile}
                    onRemove={removeFile}
                    onShow={reveal}
                  />
                  <DropZone compact dragging={dragging} onOpen={openFiles} />
                  <SettingsPanel action={action} onChange={setAction} disabled={busy}>
                    {isEditorTool(action.kind) && (
                      <SoundEditor
                        file={selectedEntry}
                        analysis={record?.status === 'ok' ? record.data : null}
                        loading={record === undefined || record.status === 'loading'}
                        error={record?.status === 'error' ? record.message : null}
                        action={action}
                        onChange={setAction}
                        disabled={busy}
                        reveal={editorReveal}
                      />
                    )}
                  </SettingsPanel>
                </>
              )}
            </div>
          </div>
        </div>
        <OutputBar
          saveTo={saveTo}
          recentDirs={recentDirs}
          pattern={pattern}
          action={action}
          sample={sample}
          doneCount={counts.done}
          fileCount={queue.length}
          busy={busy}
          logCount={log.length}
          onSaveTo={setSaveTo}
          onPickFolder={pickFolder}
          onReveal={revealOutput}
          onPattern={setPattern}
          onOpenLog={openLog}
        />
      </main>
      {activityOpen && <ActivitySheet items={log} onClose={closeLog} />}
    </div>
  );
}
