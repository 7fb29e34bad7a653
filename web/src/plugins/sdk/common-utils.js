// Small text helpers shared by the plug-ins for URLs and file paths.

export class CommonUtils {
  /**
   * The value of the first query parameter named `param` (compared ignoring
   * case), or null.
   */
  static getQueryParam(url, param) {
    if (url === null || url === undefined || !url.includes('?')) return null;
    if (param === null || param === undefined || param === '') return null;
    if (!url.includes(param)) return null;
    const wanted = param.toLowerCase();
    const query = url.slice(url.indexOf('?') + 1).split('#')[0];
    for (const pair of query.split('&')) {
      const eq = pair.indexOf('=');
      const rawName = eq < 0 ? pair : pair.slice(0, eq);
      if (safeDecode(rawName).toLowerCase() !== wanted) continue;
      return eq < 0 ? '' : safeDecode(pair.slice(eq + 1).replace(/\+/g, ' '));
    }
    return null;
  }

  /**
   * The file name of a local path (either slash) or, for an http(s) URL
   * carrying the query parameter `param`, that parameter's value.
   */
  static getFileNameFromPath(filePath, param = 'filename') {
    if (filePath === null || filePath === undefined) return null;
    if (filePath.startsWith('http') && filePath.includes(param)) {
      const value = CommonUtils.getQueryParam(filePath, param);
      if (value !== null) return value;
    }
    const normalised = filePath.replace(/\\/g, '/');
    return normalised.slice(normalised.lastIndexOf('/') + 1);
  }

  /** The name without its last extension; unchanged without a dot. */
  static removeExtension(filename) {
    if (filename === null || filename === undefined) return undefined;
    const dot = filename.lastIndexOf('.');
    return dot < 0 ? filename : filename.slice(0, dot);
  }
}

function safeDecode(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}
