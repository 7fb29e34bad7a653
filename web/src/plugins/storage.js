// StorageAdapter: file operations inside one folder, names relative to it,
// carried out by the host's file commands.

/** `name` joined to `root`; rejects absolute names and ".." so nothing leaves the folder. */
export function joinInside(root, name) {
  const text = String(name ?? '');
  const parts = text.split(/[\\/]+/).filter((p) => p !== '' && p !== '.');
  if (text === '' || /^([\\/]|[A-Za-z]:)/.test(text) || parts.includes('..') || parts.length === 0) {
    throw new Error('无效的文件名: ' + text);
  }
  const sep = root.includes('\\') && !root.includes('/') ? '\\' : '/';
  const base = root.endsWith('/') || root.endsWith('\\') ? root.slice(0, -1) : root;
  return [base, ...parts].join(sep);
}

async function toBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (typeof Blob !== 'undefined' && data instanceof Blob) return new Uint8Array(await data.arrayBuffer());
  if (Array.isArray(data)) return Uint8Array.from(data);
  if (typeof data === 'string') return new TextEncoder().encode(data);
  throw new Error('不支持的数据类型');
}

/**
 * @param getRoot async () => absolute folder path
 * @param invoke  async (command, args) => answer
 */
export class StorageAdapter {
  constructor(getRoot, invoke) {
    this._getRoot = getRoot;
    this._invoke = invoke;
  }

  async _path(fileName) {
    return joinInside(await this._getRoot(), fileName);
  }

  getSubAdapter(name) {
    return new StorageAdapter(() => this._path(name), this._invoke);
  }

  async getFullPath(fileName) {
    try {
      return await this._path(fileName);
    } catch {
      return '';
    }
  }

  async exists(fileName) {
    return this._invoke('native_exists', { path: await this._path(fileName) });
  }

  async remove(fileName) {
    await this._invoke('native_remove', { path: await this._path(fileName) });
  }

  /** Writes binary data; an existing file is replaced only with `overwrite`. Answers the full path. */
  async copyTo(data, fileName, overwrite = false) {
    const path = await this._path(fileName);
    await this._refuseExisting(path, overwrite);
    await this._invoke('native_write_binary', { path, data: await toBytes(data) });
    return path;
  }

  /** Writes `value` as indented JSON; an existing file is replaced only with `overwrite`. */
  async saveJson(fileName, value, overwrite = false) {
    const path = await this._path(fileName);
    await this._refuseExisting(path, overwrite);
    await this._invoke('native_save_text', { path, content: JSON.stringify(value, null, 2) });
    return path;
  }

  async _refuseExisting(path, overwrite) {
    if (!overwrite && (await this._invoke('native_exists', { path }))) {
      throw new Error('文件已存在: ' + path);
    }
  }
}
