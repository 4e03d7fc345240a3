import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { DRAG_EVENTS, inShell, invoke, listen, shell, type DragDropPayload } from './bridge';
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
  newPaths,
  rejectionText,
  runButtonEnabled,
  runButtonLabel,
  runTargets,
  statusParts,
  type ActivityEntry,
  type Analysis,
  type AnalysisRecord,
  type FileEntry,
  type JobProgress,
  type ToolStatus,
} from './lib/queue';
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
import { BANNER_MS, summarizeRun, type ResultBanner as Result, type SavedFile } from './lib/summary';
import { fillDate, folderOf } from './lib/text';
import { AUDIO_EXTENSIONS, defaultAction, isEditorTool, toolOf, type Action, type ToolKind } from './lib/tools';

/** A setting read once from storage and written back after every change (and at start). */
function useStoredSetting<T>(name: string, fallback: T, accept: (v: unknown) => v is T) {
  const [value, setValue] = useState<T>(() => readSetting(name, fallback, accept));
  useEffect(() => writeSetting(name, value), [name, value]);
  return [value, setValue] as const;
}

/** Keeps the latest value readable from callbacks that outlive a render. */
function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

const NO_TOOLS: ToolStatus = { deep_filter: false, ffmpeg: null };

function toPathList(picked: string[] | string | null): string[] {
  if (picked === null) return [];
  return Array.isArray(picked) ? picked : [picked];
}

function reveal(path: string) {
  shell.revealItemInDir(path).catch(() => undefined);
}

export default function App() {
  const [queue, setQueue] = useState<FileEntry[]>([]);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [action, setAction] = useState<Action>(() => defaultAction('denoise'));
  const [saveTo, setSaveTo] = useStoredSetting<SaveTo>('saveTo', DEFAULT_SAVE_TO, isSaveTo);
  const [recentDirs, setRecentDirs] = useStoredSetting<string[]>('recentDirs', [], isRecentDirs);
  const [pattern, setPattern] = useStoredSetting<string>('namePattern', DEFAULT_NAME_PATTERN, isNamePattern);
  const [tools, setTools] = useState<ToolStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [analyses, setAnalyses] = useState<Record<string, AnalysisRecord>>({});
  const [log, setLog] = useState<ActivityEntry[]>([]);
  const [activityOpen, setActivityOpen] = useState(false);
  const [banner, setBanner] = useState<Result | null>(null);

  const selectedId = effectiveSelection(queue, chosenId);

  // Another selected file starts the cut or split afresh (adjusted during render so the
  // editor never sees the old range with the new file).
  const [lastSelected, setLastSelected] = useState<string | null>(selectedId);
  if (lastSelected !== selectedId) {
    setLastSelected(selectedId);
    if (action.kind === 'cut' || action.kind === 'split') setAction(defaultAction(action.kind));
  }

  // Run state read by the loop and the stop buttons.
  const busyRef = useRef(false);
  const stopRequested = useRef(false);
  const runningJob = useRef<string | null>(null);
  const queueRef = useLatest(queue);
  const actionRef = useLatest(action);
  const saveToRef = useLatest(saveTo);
  const patternRef = useLatest(pattern);
  const selectedRef = useLatest(selectedId);

  const updateEntry = useCallback((id: string, change: (e: FileEntry) => FileEntry) => {
    setQueue((q) => {
      const i = q.findIndex((e) => e.id === id);
      if (i < 0) return q;
      const next = q.slice();
      next[i] = change(q[i]);
      return next;
    });
  }, []);

  // Tool check, progress and drops: once per page.
  useEffect(() => {
    let live = true;
    invoke<ToolStatus>('check_tools')
      .then((t) => live && setTools(t))
      .catch(() => live && setTools(NO_TOOLS));
    return () => {
      live = false;
    };
  }, []);

  const addFiles = useCallback(async (paths: readonly string[]) => {
    let answers: boolean[];
    try {
      answers = await Promise.all(paths.map((path) => invoke<boolean>('is_audio_file', { path })));
    } catch {
      return; // The whole batch is dropped.
    }
    const kept = paths.filter((_, i) => answers[i] === true);
    if (kept.length === 0) return;
    setQueue((q) => {
      const fresh = newPaths(q, kept);
      return fresh.length === 0 ? q : [...q, ...fresh.map(newEntry)];
    });
  }, []);

  useEffect(() => {
    // Outside the shell every subscription fails; that is expected and silent.
    const subscribe = <T,>(event: string, handler: (payload: T) => void) =>
      listen<T>(event, handler).catch(() => null);
    const offs = [
      subscribe<JobProgress>('job-progress', (p) =>
        updateEntry(p.id, (e) => ({ ...e, step: p.step, percent: p.percent ?? undefined })),
      ),
    ];
    if (inShell) {
      offs.push(subscribe(DRAG_EVENTS.enter, () => setDragging(true)));
      offs.push(subscribe(DRAG_EVENTS.over, () => setDragging(true)));
      offs.push(subscribe(DRAG_EVENTS.leave, () => setDragging(false)));
      offs.push(
        subscribe<DragDropPayload>(DRAG_EVENTS.drop, (payload) => {
          setDragging(false);
          void addFiles(payload.paths ?? []);
        }),
      );
    }
    return () => {
      for (const off of offs) void off.then((unlisten) => unlisten?.());
    };
  }, [updateEntry, addFiles]);

  const openFiles = useCallback(() => {
    shell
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
    invoke<Analysis>('analyze_audio', { path: selectedPath })
      .then((data) => setAnalyses((a) => ({ ...a, [id]: { status: 'ok', data } })))
      .catch((err: unknown) => setAnalyses((a) => ({ ...a, [id]: { status: 'error', message: rejectionText(err) } })));
  }, [action.kind, selectedId, selectedPath]);

  // The result banner leaves by itself after a while.
  useEffect(() => {
    if (!banner) return;
    const timer = setTimeout(() => setBanner((b) => (b === banner ? null : b)), banner.ok ? BANNER_MS.ok : BANNER_MS.warning);
    return () => clearTimeout(timer);
  }, [banner]);

  const runQueue = useCallback(async () => {
    if (busyRef.current) return;
    const runAction = actionRef.current;
    const files = runTargets(queueRef.current, runAction.kind, selectedRef.current).map(({ id, path, name }) => ({ id, path, name }));
    if (files.length === 0) return;
    busyRef.current = true;
    setBusy(true);
    setBanner(null);
    stopRequested.current = false;
    const runId = String(Date.now());
    const runSaveTo = saveToRef.current;
    const runPattern = patternRef.current;
    const saved: SavedFile[] = [];
    const failed: string[] = [];

    for (const file of files) {
      if (stopRequested.current) break;
      runningJob.current = file.id;
      updateEntry(file.id, (e) => ({ ...e, status: 'running', step: 'Starting', percent: undefined, error: undefined }));
      try {
        const outputs = await invoke<string[]>('run_job', {
          id: file.id,
          input: file.path,
          outputDir: runSaveTo.kind === 'folder' ? runSaveTo.path : folderOf(file.path),
          namePattern: fillDate(runPattern),
          action: runAction,
        });
        updateEntry(file.id, (e) => ({ ...e, status: 'done', outputs, step: undefined, percent: undefined }));
        saved.push({ name: file.name, outputs });
        setLog((l) => [
          ...l,
          { id: `${runId}-${file.id}`, runId, at: Date.now(), action: runAction, input: file.name, status: 'done', outputs },
        ]);
      } catch (err) {
        const text = rejectionText(err);
        if (text === 'Stopped') {
          updateEntry(file.id, (e) => ({ ...e, status: 'waiting', step: undefined, percent: undefined }));
          continue;
        }
        failed.push(file.name);
        setLog((l) => [
          ...l,
          { id: `${runId}-${file.id}`, runId, at: Date.now(), action: runAction, input: file.name, status: 'error', outputs: [], error: text },
        ]);
        updateEntry(file.id, (e) => ({ ...e, status: 'error', error: text, step: undefined, percent: undefined }));
      }
    }

    runningJob.current = null;
    busyRef.current = false;
    setBusy(false);
    setBanner(summarizeRun(runAction, files.length, saved, failed, stopRequested.current));
  }, [actionRef, queueRef, selectedRef, saveToRef, patternRef, updateEntry]);

  const startRun = useCallback(() => void runQueue(), [runQueue]);

  const stopNow = useCallback(() => {
    stopRequested.current = true;
    const id = runningJob.current;
    if (id !== null) invoke('stop_job', { id }).catch(() => undefined);
  }, []);
  const stopAfter = useCallback(() => {
    stopRequested.current = true;
  }, []);
  const stopFile = useCallback((id: string) => {
    invoke('stop_job', { id }).catch(() => undefined);
  }, []);

  const removeFile = useCallback((id: string) => setQueue((q) => q.filter((e) => e.id !== id)), []);
  const clearList = useCallback(() => setQueue([]), []);
  const resetFiles = useCallback(
    () =>
      setQueue((q) =>
        q.map((e) =>
          e.status === 'done' || e.status === 'error'
            ? { ...e, status: 'waiting', step: undefined, percent: undefined, outputs: undefined, error: undefined }
            : e,
        ),
      ),
    [],
  );

  const chooseTool = useCallback((kind: ToolKind) => {
    setAction((a) => (a.kind === kind ? a : defaultAction(kind)));
  }, []);

  const pickFolder = useCallback(() => {
    const start = saveToRef.current.kind === 'folder' ? saveToRef.current.path : undefined;
    shell
      .openFolder(start)
      .then((path) => {
        if (typeof path !== 'string' || path === '') return;
        setSaveTo({ kind: 'folder', path });
        setRecentDirs((r) => addRecentDir(r, path));
      })
      .catch(() => undefined);
  }, [saveToRef, setSaveTo, setRecentDirs]);

  const sample = selectedEntry ?? queue[0] ?? null;
  const sampleRef = useLatest(sample);
  const revealOutput = useCallback(() => {
    const target = saveToRef.current.kind === 'folder' ? saveToRef.current.path : sampleRef.current?.path;
    if (target !== undefined) reveal(target);
  }, [saveToRef, sampleRef]);
  const openLog = useCallback(() => setActivityOpen(true), []);
  const closeLog = useCallback(() => setActivityOpen(false), []);
  const dismissBanner = useCallback(() => setBanner(null), []);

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
          runEnabled={runButtonEnabled({ count: targets, busy, tools, action })}
          onAdd={openFiles}
          onReset={resetFiles}
          onClear={clearList}
          onRun={startRun}
          onStop={stopNow}
          onStopAfter={stopAfter}
        />
        <div className="banners">
          {banner && <ResultBanner banner={banner} onReveal={reveal} onDismiss={dismissBanner} />}
          <UpdateBanner />
          <ToolBanners tools={tools} kind={action.kind} />
        </div>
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
                  onSelect={setChosenId}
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
                    />
                  )}
                </SettingsPanel>
              </>
            )}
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
