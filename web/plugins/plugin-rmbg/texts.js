// The background-removal panel's texts: its Chinese words stay where they are
// used; this is the English beside them, keyed by the Chinese ("{}" stands
// for a composed part).
import { createTranslator } from '../../src/plugins/sdk/i18n.js';

export const EN = {
  '全能抠图：人像背景移除': 'Background removal: cut out people and objects',
  '极速（推荐）': 'Fast (recommended)',
  '中等': 'Medium',
  '高质量': 'High quality',
  '正在处理...': 'Working…',
  '应用透明图像': 'Apply transparent image',
  '保存透明图像': 'Save transparent image',
  '一键抠图': 'Remove background',
  '输入图像预览': 'Input image',
  '全屏预览': 'Full-screen preview',
  '清空输入': 'Clear input',
  '将图片拖拽到此处，或点击选择图片': 'Drop an image here, or click to choose one',
  '专业级 - 全能抠图': 'Professional background removal',
  '处理质量': 'Quality',
  '处理结果预览': 'Result preview',
  '确定': 'OK',
  '等待操作...': 'Waiting…',
  '请选择或拖入有效的图片文件 (png, jpg, webp)': 'Choose or drop an image file (png, jpg, webp)',
  '图片已就绪: {}': 'Image ready: {}',
  '❌ 加载图片失败: {}': '❌ Loading the image failed: {}',
  '正在处理中，请稍候...': 'Working, please wait…',
  '✅ 处理完成！图像对比已开启。': '✅ Done! Drag across the image to compare.',
  '❌ 失败: {}': '❌ Failed: {}',
  '❌ 预览图显示失败 (可能是权限或路径问题)': '❌ The preview cannot be shown (a permission or path problem?)',
  '保存成功！': 'Saved!',
  '保存失败: {}': 'Saving failed: {}',
  '图片尚未加载': 'The image has not loaded yet',
};

export const tr = createTranslator(EN);
