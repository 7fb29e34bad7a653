// The in-page file chooser's rules (pure): where it starts, what it lists,
// and the path it answers.

/** `/a/b` + `c` -> `/a/b/c`; `/` + `c` -> `/c`. */
export function joinPath(dir, name) {
  return `${dir === '/' ? '' : dir.replace(/\/+$/, '')}/${name}`;
}

/** `/a/b/c.mp4` -> {dir: '/a/b', name: 'c.mp4'}; `/c` -> {dir: '/', name: 'c'}. */
export function splitPath(path) {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, '') : path;
  const at = trimmed.lastIndexOf('/');
  if (at < 0) return { dir: '', name: trimmed };
  return { dir: at === 0 ? '/' : trimmed.slice(0, at), name: trimmed.slice(at + 1) };
}

/**
 * The folders to try, in order, for a dialog's `defaultPath` and the name a
 * save dialog suggests: the path itself when it is a folder, else its
 * folder with its last part as the name, else the home folder ('').
 */
export function startCandidates(defaultPath, kind) {
  if (!defaultPath || !defaultPath.startsWith('/')) {
    return [{ dir: '', name: defaultPath && kind === 'save' ? splitPath(defaultPath).name : '' }];
  }
  const { dir, name } = splitPath(defaultPath);
  const out = [];
  if (kind !== 'save') out.push({ dir: defaultPath, name: '' });
  out.push({ dir, name: kind === 'save' ? name : '' });
  out.push({ dir: '', name: kind === 'save' ? name : '' });
  return out;
}

function extensionOf(name) {
  const at = name.lastIndexOf('.');
  return at > 0 ? name.slice(at + 1).toLowerCase() : '';
}

/**
 * What the list shows: folders always, files only when choosing files and
 * matching the filter (null: every file); hidden entries (".name") only on
 * request.
 */
export function visibleEntries(entries, { kind, filter = null, showHidden = false }) {
  return entries.filter((e) => {
    if (!showHidden && e.name.startsWith('.')) return false;
    if (e.dir) return true;
    if (kind === 'folder') return false;
    if (!filter || filter.extensions.includes('*')) return true;
    return filter.extensions.map((x) => x.toLowerCase()).includes(extensionOf(e.name));
  });
}

/** A save name gets the filter's first extension unless it already has one of the filter's. */
export function saveName(name, filter) {
  const trimmed = name.trim();
  if (!trimmed || !filter || !filter.extensions.length || filter.extensions.includes('*')) return trimmed;
  const exts = filter.extensions.map((x) => x.toLowerCase());
  return exts.includes(extensionOf(trimmed)) ? trimmed : `${trimmed}.${filter.extensions[0]}`;
}

/** A typed name is a name, not a path: no slash, not "." or "..", no NUL. */
export function validName(name) {
  return Boolean(name) && !name.includes('/') && !name.includes('\0') && name !== '.' && name !== '..';
}
