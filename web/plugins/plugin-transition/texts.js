// The transition editor's texts: its Chinese words stay where they are used;
// this is the English beside them, keyed by the Chinese ("{}" stands for a
// composed part, {name} for a value filled in), and Chinese for the
// renderer's English answer.
import { createTranslator } from '../../src/plugins/sdk/i18n.js';

export const EN = {
  '转场效果编辑器': 'Transition effect editor',
  '转场编辑预览：{name}': 'Transition preview: {name}',
  '新建转场脚本 - ({id})': 'New transition script - ({id})',
  '此环境无法使用 GPU 渲染器 (WebGPU)，转场不能编译和预览。': 'The GPU renderer (WebGPU) is not available here: transitions cannot be compiled or previewed.',
  '桌面窗口的网页内核不支持 WebGPU。请用 ': 'The desktop window’s web engine has no WebGPU. Start the program with ',
  ' 启动程序，在支持 WebGPU 的 Chromium / Chrome 中打开转场编辑器。': ' and open the transition editor in a Chromium / Chrome with WebGPU.',
  '这个浏览器不提供 WebGPU。请在支持 WebGPU 的浏览器（如新版 Chromium / Chrome）中打开本页。': 'This browser offers no WebGPU. Open this page in a browser with WebGPU (a recent Chromium / Chrome).',
  '这个浏览器提供了 WebGPU，但没有给出可用的 GPU 设备。请在浏览器设置中启用硬件加速或 WebGPU 后重新打开本页。': 'This browser offers WebGPU but no usable GPU device. Turn on hardware acceleration or WebGPU in the browser’s settings and open this page again.',
  'GPU 渲染器不可用': 'The GPU renderer is not available',
  '进度': 'Progress',
  '播放': 'Play',
  '暂停': 'Pause',
  '【着色器脚本】FRAGMENT SHADER (WGSL)': '[Shader script] FRAGMENT SHADER (WGSL)',
  '正在编译...': 'Compiling…',
  '编译预览': 'Compile & preview',
  '保存特效': 'Save effect',
  '编译日志：': 'Compile log:',
  '复制日志': 'Copy log',
  '等待编译任务...': 'Waiting for a compile…',
  '[编译成功]': '[Compiled]',
  '[编译失败]': '[Compile failed]',
  '代码已修改，请重新编译运行以验证效果。': 'The code has changed: compile again to check the effect.',
  '正在生成预览动图，请稍候...': 'Making the preview animation, please wait…',
  '保存转场效果': 'Save transition effect',
  '关闭': 'Close',
  '预览时长: {}': 'Preview length: {}',
  '效果名称': 'Effect name',
  '请输入效果名称...': 'Enter the effect name…',
  '作者': 'Author',
  '版本': 'Version',
  '正在通过 FFmpeg 优化动图并保存...': 'Optimising the animation with FFmpeg and saving…',
  '取消': 'Cancel',
  '确认保存': 'Save',
  '转场效果: 编译成功': 'Transition: compiled',
  '转场效果: 编译失败': 'Transition: compile failed',
  '录制预览失败: {error}': 'Recording the preview failed: {error}',
  '请输入名称': 'Please enter a name',
  '转场保存成功: [{name}] \n {file}': 'Transition saved: [{name}] \n {file}',
  '预览动图转换失败，已保留 WebM 作为预览: {error}': 'Converting the preview failed; the WebM clip is kept as the preview: {error}',
  '保存失败: {error} \n {file}': 'Saving failed: {error} \n {file}',
  '日志已复制到剪贴板': 'Log copied to the clipboard',
  '录制失败': 'Recording failed',
  '录制数据丢失': 'The recording is missing',
  'FFmpeg 未生成 WebP 文件': 'FFmpeg wrote no WebP file',
};

/** The renderer answers a successful compile in English. */
export const ZH = {
  'Shader compiled successfully.': '着色器编译成功。',
};

export const tr = createTranslator(EN, ZH);
