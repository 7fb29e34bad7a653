// Which files the panel takes, and which path it hands to the host.

export const VIDEO_EXTENSIONS = ['mp4', 'mkv', 'avi', 'mov', 'webm'];

/** Whether a dropped path names a video the panel opens (extension, any case). */
export function isVideoPath(path) {
  const m = /\.([^./\\]+)$/.exec(String(path ?? ''));
  return !!m && VIDEO_EXTENSIONS.includes(m[1].toLowerCase());
}

/** Whether `path` is already a URL the page loads a local file by (the host's /local?path=...). */
export function isLocalFileUrl(path) {
  return /^https?:\/\/[^/]+\/local\?/.test(String(path ?? ''));
}

/** The line above the preview: the path, or "Video Preview" for none or a converted URL. */
export function videoPathLabel(path) {
  return !path || isLocalFileUrl(path) ? 'Video Preview' : path;
}

/**
 * The local file fast mode converts: the video path unless it is a URL, then
 * the host media's raw path when that is local; null when there is none.
 */
export function localVideoFile(videoPath, rawPath) {
  if (videoPath && !videoPath.startsWith('http')) return videoPath;
  if (rawPath && !rawPath.startsWith('http')) return rawPath;
  return null;
}

/** Suggested name in the save dialog: gif_1700000000000.gif */
export function suggestedSaveName(format, extension, now = Date.now()) {
  return `${format}_${now}.${extension}`;
}
