// The program's one version: project() in CMakeLists.txt, from which the build derives every other.
import { readFileSync } from 'node:fs';

const cmake = readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');
const found = /^project\(\s*\S+\s+VERSION\s+(\d+\.\d+\.\d+)\b/m.exec(cmake);
if (!found) throw new Error('CMakeLists.txt names no project VERSION');
export const projectVersion = found[1];
