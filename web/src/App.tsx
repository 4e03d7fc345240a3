// The page's root: it holds the working state through one hook per job and hands it to the
// regions of the window, which report the user's actions back through callbacks.

import { useCallback, useMemo, useReducer, useState } from 'react';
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
  runButtonEnabled,
  runButtonLabel,
  runTargets,
  statusCounts,
  statusParts,
  type AnalysisRecord,
  type FileEntry,
  type ToolStatus,
} from './lib/queue';
import { queueReducer, type QueueAction } from './lib/queueReducer';
import { isEditorTool, toolOf, type Action } from './lib/tools';
import { revealInFileManager } from './opener';
import { useAnalysis } from './useAnalysis';
import { useFileIntake } from './useFileIntake';
import { useOutputSettings } from './useOutputSettings';
import { useRunQueue, type RunQueue } from './useRunQueue';
import { useSelection, type Selection } from './useSelection';
import { useToolAction } from './useToolAction';
import { useToolStatus } from './useToolStatus';

export default function App() {
  const [queue, dispatch] = useReducer(queueReducer, []);
  const selection = useSelection(queue);
  const { selectedId, selected } = selection;
  const { action, setAction, chooseTool } = useToolAction(selectedId);
  const output = useOutputSettings();
  const tools = useToolStatus();
  const { dragging, openFiles } = useFileIntake(dispatch);
  const analysis = useAnalysis(action.kind, selected);
  const run = useRunQueue({ queue, action, saveTo: output.saveTo, pattern: output.pattern, selectedId }, dispatch);
  const [activityOpen, setActivityOpen] = useState(false);

  const openLog = useCallback(() => setActivityOpen(true), []);
  const closeLog = useCallback(() => setActivityOpen(false), []);

  // The file whose name the output bar previews, and whose folder it shows when results go next
  // to the originals.
  const sample = selected ?? queue[0] ?? null;
  const { saveTo } = output;
  const revealOutput = useCallback(() => {
    const target = saveTo.kind === 'folder' ? saveTo.path : sample?.path;
    if (target !== undefined) revealInFileManager(target);
  }, [saveTo, sample]);

  const counts = useMemo(() => statusCounts(queue), [queue]);
  const { busy } = run;

  return (
    <div className="window">
      <Sidebar current={action.kind} busy={busy} onTool={chooseTool} />
      <main className="content">
        <Header
          queue={queue}
          counts={counts}
          action={action}
          selectedId={selectedId}
          tools={tools}
          run={run}
          dispatch={dispatch}
          openFiles={openFiles}
        />
        <div className="banners">
          <UpdateBanner />
          <ToolBanners tools={tools} kind={action.kind} />
        </div>
        <Page
          queue={queue}
          dispatch={dispatch}
          selection={selection}
          action={action}
          setAction={setAction}
          analysis={analysis}
          run={run}
          dragging={dragging}
          openFiles={openFiles}
        />
        <OutputBar
          saveTo={saveTo}
          recentDirs={output.recentDirs}
          pattern={output.pattern}
          action={action}
          sample={sample}
          doneCount={counts.done}
          fileCount={queue.length}
          busy={busy}
          logCount={run.log.length}
          onSaveTo={output.setSaveTo}
          onPickFolder={output.pickFolder}
          onReveal={revealOutput}
          onPattern={output.setPattern}
          onOpenLog={openLog}
        />
      </main>
      {activityOpen && <ActivitySheet items={run.log} onClose={closeLog} />}
    </div>
  );
}

interface HeaderProps {
  queue: readonly FileEntry[];
  counts: ReturnType<typeof statusCounts>;
  action: Action;
  selectedId: string | null;
  tools: ToolStatus | null;
  run: RunQueue;
  dispatch: (action: QueueAction) => void;
  openFiles: () => void;
}

/** The content column's header bar: the tool, the queue's state, and the buttons that change the
 * queue, start the run and stop it. */
function Header({ queue, counts, action, selectedId, tools, run, dispatch, openFiles }: HeaderProps) {
  const clearList = useCallback(() => dispatch({ type: 'cleared' }), [dispatch]);
  const resetFiles = useCallback(() => dispatch({ type: 'reset' }), [dispatch]);
  const targets = useMemo(() => runTargets(queue, action.kind, selectedId).length, [queue, action.kind, selectedId]);
  const tool = toolOf(action.kind);
  const { busy } = run;
  return (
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
      onRun={run.start}
      onStop={run.stopNow}
      onStopAfter={run.stopAfter}
    />
  );
}

interface PageProps {
  queue: readonly FileEntry[];
  dispatch: (action: QueueAction) => void;
  selection: Selection;
  action: Action;
  setAction: (action: Action) => void;
  analysis: AnalysisRecord | undefined;
  run: RunQueue;
  dragging: boolean;
  openFiles: () => void;
}

/** The scrolling page under the banners: the large drop zone while the queue is empty; else the
 * list, the strip to add more, the tool's settings and, for cut and split, the editor of the
 * selected file. The run's result banner lies over its top. */
function Page({ queue, dispatch, selection, action, setAction, analysis, run, dragging, openFiles }: PageProps) {
  const removeFile = useCallback((id: string) => dispatch({ type: 'removed', id }), [dispatch]);
  const editing = isEditorTool(action.kind);
  const { busy } = run;
  return (
    // The result banner comes and goes by itself: it lies over the top of the page rather than
    // pushing the page down and back under the user's pointer.
    <div className="page-frame">
      {run.banner && (
        <div className="banner-overlay">
          <ResultBanner banner={run.banner} onReveal={revealInFileManager} onDismiss={run.dismissBanner} />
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
                selectable={editing}
                selectedId={selection.selectedId}
                busy={busy}
                onSelect={selection.selectForEditing}
                onStop={run.stopFile}
                onRemove={removeFile}
                onShow={revealInFileManager}
              />
              <DropZone compact dragging={dragging} onOpen={openFiles} />
              <SettingsPanel action={action} onChange={setAction} disabled={busy}>
                {editing && (
                  <SoundEditor
                    file={selection.selected}
                    analysis={analysis?.status === 'ok' ? analysis.data : null}
                    loading={analysis === undefined || analysis.status === 'loading'}
                    error={analysis?.status === 'error' ? analysis.message : null}
                    action={action}
                    onChange={setAction}
                    disabled={busy}
                    reveal={selection.editorReveal}
                  />
                )}
              </SettingsPanel>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
