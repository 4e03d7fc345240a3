import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import App from './App';
import { inShell } from './commands';
import { warmUpEditor } from './components/editorWarmUp';
import { warmUpMedia } from './player/warmUp';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// Only the application window plays files and shows the editor; a plain browser has nothing to warm.
if (inShell) {
  warmUpMedia();
  warmUpEditor();
}
