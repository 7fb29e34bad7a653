// Reading FFmpeg's description of an input (`ffmpeg -hide_banner -i <file>`).
// FFmpeg prints it to standard error and then ends with "At least one output
// file must be specified", so the runner reports it as its error text: the
// text is what we parse, and a text without any stream means the file is
// not media FFmpeg can read.

const IMAGE_CODECS = new Set(['png', 'mjpeg', 'bmp', 'gif', 'webp', 'tiff', 'jpegls', 'ppm', 'pgm', 'pam', 'qoi', 'jpeg2000', 'targa']);
const IMAGE_FORMATS = /Input #0, (png_pipe|jpeg_pipe|bmp_pipe|gif|webp_pipe|tiff_pipe|image2|ppm_pipe|pgm_pipe|qoi_pipe|j2k_pipe)/;

/** Parses the input description. Answers {type, duration, width, height, hasAudio} or null. */
export function parseProbe(text) {
  if (!text) return null;
  const streams = [...text.matchAll(/Stream #0:\d+[^:]*: (Video|Audio): ([^\n]*)/g)];
  if (!streams.length) return null;
  const video = streams.find((s) => s[1] === 'Video');
  const audio = streams.find((s) => s[1] === 'Audio');
  const d = text.match(/Duration: (\d+):(\d\d):(\d\d(?:\.\d+)?)/);
  const duration = d ? Number(d[1]) * 3600 + Number(d[2]) * 60 + Number(d[3]) : null;
  const out = { type: 'audio', duration, width: null, height: null, hasAudio: Boolean(audio) };
  if (video) {
    const codec = video[2].trim().split(/[\s,(]/)[0];
    const size = video[2].match(/, (\d{2,5})x(\d{2,5})/);
    if (size) {
      out.width = Number(size[1]);
      out.height = Number(size[2]);
    }
    // A still: an image demuxer, or an image codec without a running time.
    // An audio file's cover art is an attached picture, not the content.
    const attached = /\(attached pic\)/.test(video[0]);
    const still = IMAGE_FORMATS.test(text) || (IMAGE_CODECS.has(codec) && !(duration > 0.05) && !audio);
    if (attached && audio) out.type = 'audio';
    else out.type = still ? 'image' : 'video';
  }
  if (out.type === 'image') out.duration = null;
  return out;
}
